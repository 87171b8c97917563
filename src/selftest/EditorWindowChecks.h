#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "editor_ui/EditorWindow.h"

class QTemporaryDir;

namespace kivo {
class EditorRegistry;
class EditorSession;
class PresetStore;
}  // namespace kivo

namespace kivo::SelfTest {

// The movie and its project folder copied into `folder`; the copy's path.
// Throws std::filesystem::filesystem_error.
std::filesystem::path copyRecording(const std::filesystem::path& movie, const std::filesystem::path& folder);

// An editor session by `opener` on a copy of the movie and its project
// folder in `scratch`, so the user's own edit is never written; null, with a
// line saying why, when there is no copy or it doesn't open.
QCoro::Task<std::unique_ptr<EditorSession>> openCopy(EditorWindow::Opener opener, std::filesystem::path movie,
                                                     const QTemporaryDir& scratch, std::string group);

// "editor-window": opens the editor on the movie through `editors`, as the
// application does, and keeps it on screen for 6 s.
QCoro::Task<bool> editorWindow(EditorRegistry& editors, std::filesystem::path movie);

// "editor-ui": a session on a copy of the movie and its project folder (so
// the user's edit is never touched), a test edit from the synthetic event
// log, then the whole editor drawn into a PNG once the filmstrip has filled.
// Its inspector offers `presets`, borrowed until the task ends.
QCoro::Task<bool> editorUI(EditorWindow::Opener opener, const PresetStore& presets, std::filesystem::path movie,
                           std::filesystem::path png);

}  // namespace kivo::SelfTest
