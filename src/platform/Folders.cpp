/*
 * Works out where the program's files belong: under the test root where that applies, otherwise
 * from XDG settings or the home folder. Paths are computed anew on each call, so a changed
 * environment shows at once.
 */
#include "platform/Folders.h"

#include <QStandardPaths>

#include <cstdlib>
#include <system_error>

#include "platform/TestMode.h"

namespace kivo::Folders {

namespace fs = std::filesystem;

namespace {
fs::path home() {
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::path("/tmp");
}

// An XDG base variable must be absolute to count; otherwise the default.
fs::path xdg(const char* variable, const fs::path& fallback) {
    const char* v = std::getenv(variable);
    // A relative value such as "data" is passed over for the fallback.
    if (v && *v && fs::path(v).is_absolute()) return v;
    return fallback;
}
}  // namespace

fs::path videos() {
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!movies.isEmpty()) return fs::path(movies.toStdString());
    return home() / "Videos";
}

fs::path library() {
    // Under the test root this is the same folder as appSupport() and caches(), so file names must
    // not clash among the three.
    if (auto root = TestMode::root()) return *root / "KIVO";
    return videos() / "KIVO";
}

fs::path appSupport() {
    if (auto root = TestMode::root()) return *root / "KIVO";
    return xdg("XDG_DATA_HOME", home() / ".local/share") / "KIVO";
}

fs::path caches() {
    if (auto root = TestMode::root()) return *root / "KIVO";
    return xdg("XDG_CACHE_HOME", home() / ".cache") / "KIVO";
}

fs::path logs() {
    return xdg("XDG_STATE_HOME", home() / ".local/state") / "KIVO";
}

fs::path config() {
    return xdg("XDG_CONFIG_HOME", home() / ".config") / "KIVO";
}

void ensure(const fs::path& folder) {
    // Taking the error code keeps create_directories from throwing on a failure; a folder that
    // already exists is no error.
    std::error_code ec;
    fs::create_directories(folder, ec);
}

}  // namespace kivo::Folders
