/*
 * Resolves the folder in a static's initialiser, so later changes to the variable or the current
 * folder go unseen.
 */
#include "platform/TestMode.h"

#include <cstdlib>

namespace kivo::TestMode {

const std::optional<std::filesystem::path>& root() {
    static const std::optional<std::filesystem::path> value = []() -> std::optional<std::filesystem::path> {
        const char* v = std::getenv("KIVO_TEST_DIR");
        if (!v) return std::nullopt;
        std::error_code ec;
        auto abs = std::filesystem::absolute(std::filesystem::path(v), ec);
        // A failed absolute() still yields a path, not nullopt.
        return ec ? std::filesystem::path(v) : abs;
    }();
    return value;
}

}  // namespace kivo::TestMode
