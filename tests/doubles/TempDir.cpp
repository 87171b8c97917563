/*
 * Makes a uniquely named folder and deletes it later, ignoring deletion errors.
 */
#include "doubles/TempDir.h"

#include <cstdlib>
#include <string>

namespace kivo::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kivo-test-XXXXXX";
    // mkdtemp replaces the X's in pattern itself.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace kivo::test
