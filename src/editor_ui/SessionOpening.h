#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "editor_ui/EditorWindow.h"

namespace kivo {

class EditorBackend;
class Player;
class PresetStore;
class SettingsStore;
struct EditorDocument;

// How the application opens a recording's session for its editor window:
// the project folder read on a worker, a preview player with sound, and the
// heavy work behind the given backend.
namespace SessionOpening {

using BackendFactory = std::function<std::shared_ptr<EditorBackend>(
    const std::filesystem::path& recording, const VideoInfo& info, const EditorDocument& document)>;
// The player the preview plays on; the sound server's output by default.
using PlayerFactory = std::function<std::unique_ptr<Player>()>;

// A recording without an edit gets one of the built-in style.
EditorWindow::Opener opener(BackendFactory backend, std::filesystem::path exportsFolder, PlayerFactory player = {});

// The opener of the application: the real render pipeline, exports into the
// Exports folder of `library`; a recording without an edit gets one of the
// starred preset of `presets` and the "clickHighlights" of `choices`, as they
// are when it opens. Both are borrowed for the opener's life.
EditorWindow::Opener standard(const PresetStore& presets, const SettingsStore& choices, std::filesystem::path library);

// A media player that plays its sound through the sound server.
std::unique_ptr<Player> soundPlayer();

}  // namespace SessionOpening
}  // namespace kivo
