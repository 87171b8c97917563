#pragma once

#include <filesystem>

#include "editor/EditorBackend.h"
#include "platform/media/MovieItem.h"

namespace kivo::test {

// An editor backend that previews the recording as it is and exports a copy
// of it: enough to drive the editor's window and checks on a real movie
// without the render pipeline. Header-only: only programs that link the
// editor include it.
class MovieEditorBackend : public EditorBackend {
public:
    explicit MovieEditorBackend(std::filesystem::path recording) : recording_(std::move(recording)) {}
    QSize installSnapshot(const EditProject&) override { return {1920, 1080}; }
    std::optional<QPointF> sourcePoint(QPointF p, double) override { return QPointF(p.x() / 1920, 1 - p.y() / 1080); }
    std::shared_ptr<const PlayerItem> buildPreview(const EditProject&) override { return MovieItem::open(recording_); }
    std::shared_ptr<const PlayerItem> resized(const std::shared_ptr<const PlayerItem>& item, QSize) override {
        return item;
    }
    std::optional<std::filesystem::path> processedVoice(const VoiceStyle&) override { return std::nullopt; }
    void prepareVoice(const VoiceStyle&, const std::optional<EventLog>&, const std::function<void(double)>&) override {}
    bool speechAvailable() override { return false; }
    OnDeviceSpeech::Transcript transcribe() override { throw std::runtime_error("no speech model"); }
    void exportMovie(const ExportRequest& request, const std::function<void(double)>& progress) override {
        progress(0.5);
        std::filesystem::create_directories(request.output.parent_path());
        std::filesystem::copy_file(recording_, request.output, std::filesystem::copy_options::overwrite_existing);
        progress(1);
    }

private:
    std::filesystem::path recording_;
};

}  // namespace kivo::test
