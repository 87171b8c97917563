#pragma once

#include <filesystem>
#include <optional>

namespace kivo {
class SettingsStore;

// Isolation of the self-test from the user's data (environment variable
// KIVO_TEST_DIR). Both values are computed once, on first use, thread-safely.
namespace TestMode {

// The folder KIVO_TEST_DIR names (relative to the current folder when
// relative), whatever its value; nothing when the variable is absent.
const std::optional<std::filesystem::path>& root();

// The standard store without a root; the suite "com.brasko.kivo.selftest"
// with one. Holds the sign-in, upload-quality and default-preset settings.
SettingsStore& defaults();

}  // namespace TestMode
}  // namespace kivo
