/*
 * Makes the function an editor window calls to open a recording. The one from opener is a
 * coroutine that loads the document on a worker, then gathers backend, player and exports folder
 * into a new session. The one from standard forwards to openEditorSession with a new edit taken
 * from the presets and settings.
 */
#include "editor_ui/SessionOpening.h"

#include "editor/EditorDocument.h"
#include "editor/EditorSession.h"
#include "editor/RenderBackend.h"
#include "platform/AudioSink.h"
#include "platform/OnWorker.h"
#include "platform/media/MediaPlayer.h"
#include "render/EditorExport.h"

namespace kivo::SessionOpening {

std::unique_ptr<Player> soundPlayer() {
    MediaPlayer::Options options;
    options.openSound = [] { return makeAudioSink(); };
    return std::make_unique<MediaPlayer>(std::move(options));
}

EditorWindow::Opener standard(const PresetStore& presets, const SettingsStore& choices, std::filesystem::path library) {
    return [&presets, &choices, library = std::move(library)](std::filesystem::path recording, VideoInfo info) {
        return openEditorSession(std::move(recording), info, EditorExport::folder(library), presets.newEdit(choices));
    };
}

EditorWindow::Opener opener(BackendFactory backend, std::filesystem::path exportsFolder, PlayerFactory player) {
    // The captures live in the returned function object, not in the coroutine's frame, so that
    // object must outlive any opening it has started.
    return [backend = std::move(backend), exportsFolder = std::move(exportsFolder), player = std::move(player)](
               std::filesystem::path recording, VideoInfo info) -> QCoro::Task<std::unique_ptr<EditorSession>> {
        auto reading =
            onWorker([recording, duration = info.duration] { return EditorDocument::load(recording, duration, {}); });
        EditorDocument document = co_await std::move(reading);
        EditorSession::Setup setup;
        setup.recording = recording;
        setup.info = info;
        // Must come before document is moved into the setup below, or the backend would be made
        // from an emptied document.
        setup.backend = backend(recording, info, document);
        setup.document = std::move(document);
        setup.player = player ? player() : soundPlayer();
        setup.exportsFolder = exportsFolder;
        co_return std::make_unique<EditorSession>(std::move(setup));
    };
}

}  // namespace kivo::SessionOpening
