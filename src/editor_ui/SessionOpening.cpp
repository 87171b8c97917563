#include "editor_ui/SessionOpening.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "editor/EditorDocument.h"
#include "editor/EditorSession.h"
#include "editor/RenderBackend.h"
#include "platform/AudioSink.h"
#include "platform/media/MediaPlayer.h"
#include "render/EditorExport.h"

namespace kivo::SessionOpening {

std::unique_ptr<Player> soundPlayer() {
    MediaPlayer::Options options;
    options.openSound = [] { return makeAudioSink(); };
    return std::make_unique<MediaPlayer>(std::move(options));
}

EditorWindow::Opener standard() {
    return [](std::filesystem::path recording, VideoInfo info) {
        return openEditorSession(std::move(recording), info, EditorExport::folder());
    };
}

EditorWindow::Opener opener(BackendFactory backend, std::filesystem::path exportsFolder, PlayerFactory player) {
    return [backend = std::move(backend), exportsFolder = std::move(exportsFolder), player = std::move(player)](
               std::filesystem::path recording, VideoInfo info) -> QCoro::Task<std::unique_ptr<EditorSession>> {
        struct Outcome {
            std::optional<EditorDocument> document;
            std::exception_ptr error;
        };
        QFuture<Outcome> reading = QtConcurrent::run([recording, duration = info.duration] {
            Outcome outcome;
            try {
                outcome.document = EditorDocument::load(recording, duration);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        Outcome outcome = co_await reading;
        if (outcome.error) std::rethrow_exception(outcome.error);
        EditorSession::Setup setup;
        setup.recording = recording;
        setup.info = info;
        setup.backend = backend(recording, info, *outcome.document);
        setup.document = std::move(*outcome.document);
        setup.player = player ? player() : soundPlayer();
        setup.exportsFolder = exportsFolder;
        co_return std::make_unique<EditorSession>(std::move(setup));
    };
}

}  // namespace kivo::SessionOpening
