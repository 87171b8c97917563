#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "library/TakeFiles.h"
#include "take/PlanChoice.h"
#include "take/TakeHost.h"

namespace kivo {

class DiskSpace;
class DiskSpaceWatch;
class HotKeys;
class LibraryStore;
class Recovery;
class TakeEngine;
class TakePrompts;
class WindowFollower;

// The road of one take through its host (the application's state and
// windows): the start sequence with its countdown, pause, restart, cancel and
// stop, the shared tear-down and failure report, the free-space watch, the
// window follower, the global hot keys and the recovery of interrupted takes.
// Owned by the application; main thread only. Every operation returns at once; slow steps run as coroutines
// that read the phase again where a cancel may have come in between.
class TakeController : public QObject {
    Q_OBJECT
public:
    // Takes are saved into, and recovered from, `libraryFolder`.
    TakeController(TakeHost host, std::unique_ptr<TakePrompts> prompts, std::filesystem::path libraryFolder);
    ~TakeController() override;

    // At the end of the state's creation: registers the hot keys and starts
    // the recovery of interrupted takes without waiting for it.
    void registerShortcuts();
    void startLaunchRecovery();

    void startRecording();
    void stopRecording();
    void togglePause();
    void restartRecording();
    void cancelRecording();
    void refreshCaptureFilter();
    // Returns when every work movie has been handled; one pass at a time.
    QCoro::Task<void> recoverInterruptedRecordings();

    // A start sequence is under way (from the command to the recording
    // phase or its end); further start commands are ignored meanwhile.
    bool startRunning() const { return startRunning_; }
    bool diskWatchRunning() const { return diskWatch_ != nullptr; }
    bool followingWindow() const { return follower_ != nullptr; }
    DiskSpaceWatch* diskWatch() { return diskWatch_.get(); }
    // The running take's movie and folder; empty outside a take.
    std::filesystem::path recordingURL() const;

    LibraryStore& library() { return *library_; }

    // Services that tests replace before a take.
    void setPrompts(std::unique_ptr<TakePrompts> prompts);
    void setDiskSpace(std::unique_ptr<DiskSpace> space);
    void setMicrophoneCheck(std::function<QCoro::Task<bool>(std::string deviceID)> check);
    // Answers why the computer's sound can't be recorded, or nothing.
    void setSystemAudioCheck(std::function<QCoro::Task<std::optional<std::string>>()> check);
    void setHotKeys(std::unique_ptr<HotKeys> hotKeys);
    // Whether the computer has any camera. Without one there is nothing to
    // refuse: a screen-and-camera take records the screen alone. It may block
    // (listing opens every video device, and a busy one can hang), so the
    // take's start calls a copy of it on a worker thread.
    std::function<bool()> cameraPresent;
    // Reads a finished movie's facts for its event log.
    std::function<QCoro::Task<TakeFiles::MovieFacts>(std::filesystem::path)> movieProbe = TakeFiles::load;

    // After a stop has saved the take and reloaded the library: the place to
    // open the editor on the movie (or the library window with it selected).
    // No editor or library window exists in this build, so by default the
    // movie is only logged.
    std::function<void(const std::filesystem::path& movie, bool openEditor)> onRecordingReady;
    // A finished take that should be uploaded now (signed in, automatic
    // upload on). The application sets it to queue the movie once its cloud
    // services start; without it the request is logged.
    std::function<void(const std::filesystem::path& movie)> onUploadRequested;

private:
    // The start sequence, one step after another.
    struct StartRun;
    QCoro::Task<void> runStart();
    QCoro::Task<bool> chooseArea(StartRun& run);
    QCoro::Task<bool> checkMicrophone();
    QCoro::Task<bool> checkSystemAudio();
    QCoro::Task<bool> openCamera(StartRun& run);
    // Asks whether to record anyway when the disk is almost full.
    QCoro::Task<bool> confirmFreeSpace();
    // The countdown phase, and its 3, 2, 1 when the setting is on.
    QCoro::Task<bool> countDown(StartRun& run);
    // The countdown goes; the presenter overlay comes over the recorded screen.
    QCoro::Task<bool> raiseTools(StartRun& run);
    QCoro::Task<bool> planCapture(StartRun& run);
    QCoro::Task<bool> openEngine(StartRun& run);
    // Starts the engine's sources, and throws the take away when a cancel
    // came in meanwhile.
    QCoro::Task<bool> startEngine(StartRun& run);
    void beginRecording(StartRun& run);
    // `savedToast`, when given, replaces the usual toast once the take is saved.
    void stopTake(QString savedToast);
    QCoro::Task<void> runStop(std::unique_ptr<TakeEngine> engine, QString savedToast);
    QCoro::Task<void> runDiscard(std::unique_ptr<TakeEngine> engine, bool restart);
    QCoro::Task<void> runCancel();
    // One second (or 0.4 s) on the main loop, cut short by a cancel.
    QCoro::Task<void> wait(int milliseconds);

    void fail(const std::string& sentence);
    void endPresenterTools();
    void tearDown();
    void startDiskWatch();
    void trackWindow(uint32_t windowID, QRectF start);
    void toast(const QString& text);
    void makeRecovery();

    TakeState& state_;
    TakeSources& sources_;
    TakeScreen& screen_;
    std::unique_ptr<LibraryStore> library_;
    std::unique_ptr<TakePrompts> prompts_;
    std::unique_ptr<DiskSpace> disk_;
    std::unique_ptr<HotKeys> hotKeys_;
    std::unique_ptr<Recovery> recovery_;
    std::function<QCoro::Task<bool>(std::string)> microphoneCheck_;
    std::function<QCoro::Task<std::optional<std::string>>()> systemAudioCheck_;

    bool startRunning_ = false;
    bool askingDiscard_ = false;    // "Discard this recording?" is up
    QPointer<QTimer> currentWait_;  // the start sequence's pending wait
    // Work movies of takes in start, recording or finishing: a recovery
    // pass leaves them alone.
    std::set<std::filesystem::path> busyWorkMovies_;
    std::unique_ptr<TakeEngine> engine_;  // the recording take
    std::unique_ptr<DiskSpaceWatch> diskWatch_;
    std::unique_ptr<WindowFollower> follower_;
};

}  // namespace kivo
