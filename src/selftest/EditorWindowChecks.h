#pragma once

#include <filesystem>

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// The movie and its project folder copied into `folder`; the copy's path.
// Throws std::filesystem::filesystem_error.
std::filesystem::path copyRecording(const std::filesystem::path& movie, const std::filesystem::path& folder);

// "editor-window": opens the editor on the movie as the application does and
// keeps it on screen for 6 s.
QCoro::Task<bool> editorWindow(std::filesystem::path movie);

// "editor-ui": a session on a copy of the movie and its project folder (so
// the user's edit is never touched), a test edit from the synthetic event
// log, then the whole editor drawn into a PNG once the filmstrip has filled.
QCoro::Task<bool> editorUI(std::filesystem::path movie, std::filesystem::path png);

}  // namespace kivo::SelfTest
