#pragma once

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "doubles/Wait.h"
#include "editor/EditorBackend.h"
#include "platform/PlayerItem.h"

namespace kivo::test {

// Holds a worker until the test lets it go; open at first.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        wake_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;  // guards open_
    std::condition_variable wake_;
    bool open_ = true;
};

// An item that only knows its length.
class FakeItem : public PlayerItem {
public:
    explicit FakeItem(double seconds, int itemTag) : seconds_(seconds), tag(itemTag) {}
    MediaTime duration() const override { return MediaTime::fromSeconds(seconds_, 600); }
    std::unique_ptr<PlayerItemReader> makeReader(MediaTime, Stream) const override { return nullptr; }
    double seconds_;
    int tag;
    QSize canvas{1920, 1080};
    EditProject project;  // the edit it was built from
};

// The heavy work of a session, scripted: each job waits at its gate, then
// succeeds or fails as the test set it up.
class FakeEditorBackend : public EditorBackend {
public:
    static QSize canvasFor(const EditProject& project) {
        return project.canvas.aspect == CanvasStyle::Aspect::vertical ? QSize(1080, 1920) : QSize(1920, 1080);
    }
    QSize installSnapshot(const EditProject& project) override {
        ++snapshots;
        return canvasFor(project);
    }
    std::shared_ptr<const PlayerItem> resized(const std::shared_ptr<const PlayerItem>& item, QSize canvas) override {
        ++resizes;
        auto old = std::dynamic_pointer_cast<const FakeItem>(item);
        auto made = std::make_shared<FakeItem>(old->seconds_, old->tag);
        made->canvas = canvas;
        made->project = old->project;
        return made;
    }
    // The preview's sizes as told; a new one counts as a change only when
    // the test asks the backend to draw at the preview's size.
    bool setPreviewPixels(QSize pixels) override {
        const bool changed = drawsAtPreviewSize && (previewPixels.empty() || previewPixels.back() != pixels);
        previewPixels.push_back(pixels);
        return changed;
    }
    std::optional<QPointF> sourcePoint(QPointF canvasPoint, double) override {
        if (canvasPoint.x() < 0 || canvasPoint.x() > 1920 || canvasPoint.y() < 0 || canvasPoint.y() > 1080)
            return std::nullopt;
        return QPointF(canvasPoint.x() / 1920, 1 - canvasPoint.y() / 1080);
    }
    std::shared_ptr<const PlayerItem> buildPreview(const EditProject& project) override {
        int tag = ++builds;
        buildGate.pass();
        if (failBuild) throw std::runtime_error("the recording has no video");
        auto item = std::make_shared<FakeItem>(project.outputDuration(), tag);
        item->canvas = canvasFor(project);  // the composition takes the canvas when built
        item->project = project;
        return item;
    }
    std::optional<std::filesystem::path> processedVoice(const VoiceStyle& voice) override {
        std::lock_guard lock(mutex);
        if (cachedVoices.count(voice.key())) return std::filesystem::path("/cache/" + voice.key());
        return std::nullopt;
    }
    void prepareVoice(const VoiceStyle& voice, const std::optional<EventLog>&,
                      const std::function<void(double)>& progress) override {
        ++voiceRuns;
        voiceGate.pass();
        progress(0.5);
        if (failVoice) throw std::runtime_error("the microphone track can't be read");
        std::lock_guard lock(mutex);
        cachedVoices.insert(voice.key());
    }
    bool speechAvailable() override { return speech; }
    OnDeviceSpeech::Transcript transcribe() override {
        ++transcriptions;
        captionGate.pass();
        if (failTranscription) throw std::runtime_error("the speech model is damaged");
        return transcript;
    }
    void exportMovie(const ExportRequest& request, const std::function<void(double)>& progress) override {
        ++exports;
        exportGate.pass();
        {
            std::lock_guard lock(mutex);
            exported.push_back(request);
        }
        if (failExport) throw std::runtime_error("The video file couldn't be written: the disk is full");
        progress(0.5);
        std::ofstream(request.output) << "movie";
        progress(1.0);  // the last report comes right before the end
    }

    std::mutex mutex;  // guards cachedVoices, exported
    std::set<std::string> cachedVoices;
    std::vector<ExportRequest> exported;
    bool drawsAtPreviewSize = false;
    std::vector<QSize> previewPixels;  // main thread
    std::atomic<int> resizes = 0, snapshots = 0, builds = 0, voiceRuns = 0, transcriptions = 0, exports = 0;
    std::atomic<bool> failBuild = false, failVoice = false, failTranscription = false, failExport = false;
    bool speech = true;
    OnDeviceSpeech::Transcript transcript;
    Gate buildGate, voiceGate, captionGate, exportGate;
};

}  // namespace kivo::test
