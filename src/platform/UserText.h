#pragma once

#include <string_view>

namespace kivo::UserText {

// Texts of the design that named a macOS place or feature, in their Linux
// wording. The interface and the checks both read them from here.
inline constexpr std::string_view showInFolder = "Show in Folder";
inline constexpr std::string_view thisComputer = "this computer";
inline constexpr std::string_view moviesFolderName = "Videos";

// Key names as shown to the user (stored formats keep their glyphs).
inline constexpr std::string_view hotKeyStartStop = "Alt+Shift+L";
inline constexpr std::string_view hotKeyPause = "Alt+Shift+P";
inline constexpr std::string_view hotKeyRestart = "Alt+Shift+R";
inline constexpr std::string_view hotKeyCancel = "Alt+Shift+C";
inline constexpr std::string_view hotKeyDraw = "Alt+Shift+D";

// The keychain is the desktop's secret service (the keyring) here.
inline constexpr std::string_view keychainReadFailed =
    "KIVO couldn't read your sign-in from the keyring. Unlock your keyring when the system asks, or sign in again.";

}  // namespace kivo::UserText
