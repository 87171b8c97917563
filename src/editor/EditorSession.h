#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/EditorBackend.h"
#include "editor/EditorDocument.h"
#include "editor/Filmstrip.h"
#include "editor/ProjectEdits.h"
#include "editor/UndoHistory.h"
#include "model/EditProject.h"
#include "model/EventLog.h"
#include "platform/Player.h"
#include "platform/media/VideoInfo.h"

namespace kivo {

class Autosaver;
class EditorJob;
class ExportJob;
struct StylePreset;

// The live controller of one recording open in the editor: its edit with
// named undo steps and automatic saving, the preview player kept in step with
// the edit, the filmstrip, and the voice clean-up, caption and export jobs.
// Main thread only. Jobs run on workers with copies of what they need and
// come back as posted values (EditorJob); results of a superseded job, or
// arriving after close(), are dropped. The saves are an Autosaver's, the
// export an ExportJob's. Each published value has its own change signal.
class EditorSession : public QObject {
    Q_OBJECT
public:
    static constexpr double previewFPS = 60;
    static constexpr double autosaveSeconds = 0.8;
    static constexpr double playheadInterval = 1.0 / 30;

    struct Setup {
        std::filesystem::path recording;
        VideoInfo info;
        EditorDocument document;
        std::unique_ptr<Player> player;
        std::shared_ptr<EditorBackend> backend;
        std::filesystem::path exportsFolder;  // created by the export when missing
        // Monotonic seconds, for merging quick edits; a steady clock when empty.
        std::function<double()> clock;
    };

    // Installs the first snapshot and the playhead observer, and starts the
    // first preview build, the voice clean-up check and the filmstrip.
    explicit EditorSession(Setup setup);
    ~EditorSession() override;

    // --- Opened state ---
    const std::filesystem::path& recording() const { return recording_; }
    const std::optional<EventLog>& log() const { return log_; }
    double sourceDuration() const { return sourceDuration_; }
    QSize sourceSize() const { return sourceSize_; }
    bool hasCamera() const { return hasCamera_; }
    Player& player() { return *player_; }
    // Left-button and other-button presses of the event log.
    int clickCount() const;
    // The sentence for the window when the saved edit couldn't be read.
    const std::optional<std::string>& notice() const { return notice_; }

    // --- Published ---
    const EditProject& project() const { return project_; }
    double currentTime() const { return currentTime_; }
    bool isPlaying() const { return isPlaying_; }
    const std::optional<std::string>& selectedSegment() const { return selectedSegment_; }
    const std::optional<std::string>& selectedZoom() const { return selectedZoom_; }
    void setSelectedSegment(std::optional<std::string> id);
    void setSelectedZoom(std::optional<std::string> id);
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    std::string undoName() const { return history_.undoName(); }
    std::string redoName() const { return history_.redoName(); }
    const std::vector<Filmstrip::Thumbnail>& thumbnails() const { return thumbnails_; }
    const std::optional<double>& exportProgress() const;
    const std::optional<std::string>& exportStatus() const;
    const std::optional<std::filesystem::path>& lastExport() const;
    const std::optional<std::string>& audioWork() const { return audioWork_; }
    const std::optional<double>& audioProgress() const { return audioProgress_; }
    const std::optional<std::string>& captionWork() const { return captionWork_; }
    bool isGeneratingCaptions() const { return captionRunning_; }
    bool isClosed() const { return closed_; }

    // --- Named edits, undo and saving ---
    // Runs `change` on a copy of the project; when the copy differs, records
    // an undo step named `name` (joining the previous step when the same
    // edit of the same `item` came less than 1 s before) and installs it.
    void apply(const std::string& name, const std::function<void(EditProject&)>& change, const std::string& item = {});
    void undo();
    void redo();
    // Writes project.json atomically on a worker (replacing a pending
    // autosave), holding the recording's project lock. A failure is logged
    // and kept in saveError() until a later save succeeds.
    void saveNow();
    // Why the newest save failed, in plain words ("The disk is full. Free
    // some space and try again."); nothing once it succeeded.
    const std::optional<std::string>& saveError() const;
    // True when project.json holds the project as it is now: no autosave
    // pending, no write under way, the last one done. A session that may not
    // save counts as saved.
    bool isSaved() const;
    // Pauses, removes the playhead observer and saves, unless isSaved().
    // After it nothing of this session saves again and late job results are
    // dropped.
    void close();

    // --- Preview and playback ---
    void togglePlay();
    void seek(double outputSeconds);
    // The preview shows its picture at `pixels` (device pixels): the
    // backend may draw it at that size from now on.
    void setPreviewPixels(QSize pixels);
    std::optional<QImage> thumbnail(double sourceSeconds) const;

    // --- Editing operations ---
    std::optional<EditProject::Segment> selectedSegmentValue() const;
    std::optional<EditProject::Zoom> selectedZoomValue() const;
    void deleteSelection();
    void setSpeed(double speed);
    void split();
    void addZoom();
    void updateZoom(const std::string& id, const std::string& name,
                    const std::function<void(EditProject::Zoom&)>& change);
    void setZoomFocus(QPointF canvasPoint);
    void setAutoZoom(bool on);
    void setAutoZoomScale(double scale);
    void applyPreset(const StylePreset& preset);
    // The music chooser's file, copied into the project folder (on a worker).
    void chooseMusic(const std::filesystem::path& file);
    void removeMusic();
    void setCaptionText(const std::string& lineID, const std::string& text);
    void addCameraSegment(CameraStyle::Layout layout);
    void updateCameraSegment(const std::string& id, const std::string& name,
                             const std::function<void(CameraSegment&)>& change);
    void deleteCameraSegment(const std::string& id);
    // Timeline drags; s0 and e0 are the item's start and end when the drag
    // began, d the distance in recording seconds (clips) or output seconds
    // (zooms).
    void dragClipEdge(const std::string& id, ProjectEdits::Edge edge, double s0, double e0, double d);
    void dragZoomEdge(const std::string& id, ProjectEdits::Edge edge, double s0, double e0, double d);

    // --- Jobs ---
    void prepareVoiceIfNeeded();
    void generateCaptions();
    // Ignored while an export runs. `then` gets the file on success, unless
    // the session is gone by then.
    // The file is "<recording name> (edited).mp4" in the exports folder
    // (EditorExport::fileFor).
    void exportMovie(const EditorExport::Options& options, std::function<void(std::filesystem::path)> then = {});

signals:
    void projectChanged();
    void currentTimeChanged();
    void isPlayingChanged();
    void selectionChanged();
    void undoStateChanged();
    void thumbnailsChanged();
    void exportChanged();
    void audioWorkChanged();
    void captionWorkChanged();
    // A project.json write ended (ok false when it failed); saveError() is
    // up to date.
    void saved(bool ok);
    // No project.json write is under way any more.
    void savesSettled();
    // A preview item was put in the player.
    void previewInstalled();

private:
    void set(EditProject next);
    void installSnapshot();
    void rebuild();
    void refreshStyle();
    void replaceResized();
    void makeThumbnails();
    void setCurrentTime(double t);
    void setPlaying(bool playing);
    void setAudioWork(std::optional<std::string> text, std::optional<double> progress);
    void setCaptionWork(std::optional<std::string> text);
    std::optional<std::string> targetSegment() const;
    double playheadSourceTime() const;
    double now() const;

    const std::filesystem::path recording_;
    const std::optional<EventLog> log_;
    const double sourceDuration_;
    const QSize sourceSize_;
    const bool hasCamera_;
    const std::optional<std::string> notice_;
    const std::filesystem::path exportsFolder_;
    std::unique_ptr<Player> player_;
    // The faces of the setup's backend, each for the jobs that use it (the
    // export's is the export job's).
    std::shared_ptr<PreviewBackend> previewBackend_;
    std::shared_ptr<VoiceBackend> voiceBackend_;
    std::shared_ptr<SpeechBackend> speechBackend_;
    std::function<double()> clock_;

    EditProject project_;
    QSize canvas_;                    // of the snapshot installed last
    bool snapshotsReported_ = false;  // the backend tells when a snapshot lands
    int previewSizes_ = 0;            // changes of the preview's drawing size
    double currentTime_ = 0;
    bool isPlaying_ = false;
    std::optional<std::string> selectedSegment_;
    std::optional<std::string> selectedZoom_;
    UndoHistory history_;
    std::vector<Filmstrip::Thumbnail> thumbnails_;
    std::optional<std::string> audioWork_;
    std::optional<double> audioProgress_;
    std::optional<std::string> captionWork_;
    std::optional<Player::ObserverID> timeObserver_;
    bool captionRunning_ = false;
    bool closed_ = false;

    std::unique_ptr<Autosaver> saver_;
    std::unique_ptr<ExportJob> export_;
    // A newer preview build or voice clean-up replaces the one under way;
    // close() stops both. The others deliver while the session lives.
    std::unique_ptr<EditorJob> build_, voice_, captions_, filmstrip_, music_;
};

}  // namespace kivo
