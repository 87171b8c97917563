#pragma once

#include <filesystem>
#include <optional>

namespace kivo {

// Isolation of the self-test from the user's data (environment variable
// KIVO_TEST_DIR), read once, on first use, thread-safely. The stores it
// steers are built at start-up (AppSettings).
namespace TestMode {

// The folder KIVO_TEST_DIR names (relative to the current folder when
// relative), whatever its value; nothing when the variable is absent.
const std::optional<std::filesystem::path>& root();

}  // namespace TestMode
}  // namespace kivo
