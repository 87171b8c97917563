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

}  // namespace kivo::UserText

namespace kivo::UserText {

// What to check when a capture source is refused (in place of the privacy
// settings the design sends the user to).
inline constexpr std::string_view displayUnreadable =
    "The display can't be read. Check that an X11 session is running and DISPLAY is set.";
inline constexpr std::string_view soundServerUnreachable =
    "The sound server can't be reached. Check that PulseAudio or PipeWire is running for this user.";
inline constexpr std::string_view cameraRefused = "The camera can't be opened. Check that your user is in the video group.";

}  // namespace kivo::UserText
