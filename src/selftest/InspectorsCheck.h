#pragma once

#include <filesystem>

#include <qcoro/qcorotask.h>

#include "editor_ui/EditorWindow.h"

namespace kivo {
class PresetStore;
}  // namespace kivo

namespace kivo::SelfTest {

// "inspectors": a session by `opener` on a copy of the movie and its project folder (the
// user's edit is never touched), moved to 1 s with a side-by-side camera
// change added there, then the editor and the style, pointer and camera tabs
// drawn into editor.png, style.png, cursor.png and camera.png in `folder`.
// The style tab offers `presets`, borrowed until the task ends.
QCoro::Task<bool> inspectors(EditorWindow::Opener opener, const PresetStore& presets, std::filesystem::path movie,
                             std::filesystem::path folder);

}  // namespace kivo::SelfTest
