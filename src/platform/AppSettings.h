#pragma once

#include <filesystem>
#include <memory>

#include "platform/SettingsStore.h"

namespace kivo {

// The settings stores of one process, built once where it starts and lent to
// everything below it: the user's settings and the store of the sign-in, the
// upload quality and the starred style preset. Those three share the user's
// file, except under the self-test (KIVO_TEST_DIR set), which keeps them in a
// suite of their own ("com.brasko.kivo.selftest") so that it never signs the
// user out or moves their star. Main thread, as the stores are.
class AppSettings {
public:
    // The standard files (SettingsStore::standardPath(), the suite beside it).
    AppSettings();
    // `file` for the settings; `defaultsFile`, when given, for the defaults.
    explicit AppSettings(const std::filesystem::path& file, const std::filesystem::path& defaultsFile = {});
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    SettingsStore& standard() { return standard_; }
    // The sign-in, upload-quality and default-preset settings.
    SettingsStore& defaults() { return suite_ ? *suite_ : standard_; }

private:
    SettingsStore standard_;
    std::unique_ptr<SettingsStore> suite_;  // only with a file of its own
};

}  // namespace kivo
