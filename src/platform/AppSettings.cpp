/*
 * Chooses the files behind the process's settings stores: without a test root the second path
 * stays empty, no second store is built, and defaults() falls back on standard_.
 */
#include "platform/AppSettings.h"

#include "platform/TestMode.h"

namespace kivo {

namespace {
std::filesystem::path standardDefaultsFile() {
    if (!TestMode::root()) return {};
    return SettingsStore::suitePath("com.brasko.kivo.selftest");
}
}  // namespace

AppSettings::AppSettings() : AppSettings(SettingsStore::standardPath(), standardDefaultsFile()) {}

AppSettings::AppSettings(const std::filesystem::path& file, const std::filesystem::path& defaultsFile)
    : standard_(file) {
    if (!defaultsFile.empty()) suite_ = std::make_unique<SettingsStore>(defaultsFile);
}

}  // namespace kivo
