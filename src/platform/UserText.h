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

// On-device transcription: the speech model stands where macOS 26 did.
inline constexpr std::string_view captionsNeedSpeechModel =
    "Captions need the speech model (on-device speech recognition).";
inline constexpr std::string_view transcribingHere = "Transcribing on this computer…";
inline constexpr std::string_view speechModelMissing =
    "The speech model is not installed (package pocketsphinx-en-us).";

// Sentences that sent the user to the macOS privacy settings name what to
// check on Linux instead.
inline constexpr std::string_view cameraAccessOff =
    "Camera access is off. Check that your user is in the video group and that the camera is connected.";
inline constexpr std::string_view screenAccessHint =
    "Check that KIVO runs on an X11 display it may read (DISPLAY set, access granted with xhost).";

// Control bar and countdown help texts with Linux key names.
inline constexpr std::string_view barPause = "Pause (Alt+Shift+P)";
inline constexpr std::string_view barResume = "Resume (Alt+Shift+P)";
inline constexpr std::string_view barRestart = "Restart (Alt+Shift+R)";
inline constexpr std::string_view barDraw = "Draw on screen (Alt+Shift+D)";
inline constexpr std::string_view barDiscard = "Discard (Alt+Shift+C)";
inline constexpr std::string_view barStop = "Stop and share (Alt+Shift+L)";
inline constexpr std::string_view countdownCancel = "Alt+Shift+C to cancel";

// The keychain is the desktop's secret service (the keyring) here.
inline constexpr std::string_view keychainReadFailed =
    "KIVO couldn't read your sign-in from the keyring. Unlock your keyring when the system asks, or sign in again.";

// The start of a take when a device cannot be opened (there is no permission
// prompt on Linux: a device that does not open counts as refused).
inline constexpr std::string_view microphoneAccessOffAtStart =
    "Microphone access is off. Check that the sound server is running and the microphone is connected, or record "
    "without the mic.";
inline constexpr std::string_view cameraAccessOffAtStart =
    "Camera access is off. Check that your user is in the video group and that the camera is connected, or record "
    "your screen only.";

// What to check when a capture source is refused (in place of the privacy
// settings the design sends the user to).
inline constexpr std::string_view displayUnreadable =
    "The display can't be read. Check that an X11 session is running and DISPLAY is set.";
inline constexpr std::string_view soundServerUnreachable =
    "The sound server can't be reached. Check that PulseAudio or PipeWire is running for this user.";
inline constexpr std::string_view cameraRefused =
    "The camera can't be opened. Check that your user is in the video group.";

// Title and summary suggestions: no on-device language model exists here.
inline constexpr std::string_view languageModelMissing = "no on-device language model is installed";
inline constexpr std::string_view languageModelUnavailable = "Language model unavailable: ";

// The Account settings: "this Mac" becomes "this computer".
inline constexpr std::string_view uploadsAreCopies =
    "Uploads are a compressed copy for fast viewing. The original stays full quality on this computer.";
inline constexpr std::string_view signedOutLocalOnly =
    "Signed out, KIVO works in local-only mode: recordings stay on this computer.";
// The captions tab's note before a first transcription.
inline constexpr std::string_view captionsTranscribeNote =
    "Transcribe the recording on this computer (nothing is uploaded) and burn the words into the video, highlighted "
    "as you say them.";
// The editor's timeline keys: Command is Ctrl, and ⌫ is the Delete key.
inline constexpr std::string_view editorDeleteHelp = "Delete the selected clip or zoom (Delete)";
inline constexpr std::string_view editorUndoHelp = "Undo (Ctrl+Z)";
inline constexpr std::string_view editorRedoHelp = "Redo (Ctrl+Shift+Z)";

}  // namespace kivo::UserText
