#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace kivo {

// Turns the work movies that a killed take left in the library folder into
// normal recordings with their event logs, under a free name (never over
// another recording), and builds the log of a finished movie that still has
// its partial files. A work movie whose take is already finished, and the
// export target of a finalisation cut off, are removed. A work movie that can't be finished stays for a later
// version; the user is told once where it is. One pass at a time: a pass asked
// for while another runs waits for it and then looks again, so no work movie
// is ever finished twice. Main thread.
class Recovery : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // True for the work movie of a take that is starting, running or
        // finishing: that take finishes it itself.
        std::function<bool(const std::filesystem::path& work)> isBusy;
        std::function<void()> reloadLibrary;
        std::function<void(const QString&)> toast;
    };

    Recovery(std::filesystem::path folder, Hooks hooks);

    // Handles every work movie; returns how many takes were recovered.
    QCoro::Task<int> run();

    // ".N.recording.mov" gives "N"; nothing for any other name.
    static std::optional<std::string> baseName(const std::string& fileName);
    // The names of an interrupted take's audio tracks: those saved with its
    // timing when they fit the movie, else "system" and "mic" for exactly two
    // tracks and none otherwise.
    static std::vector<std::string> audioTrackNames(const std::optional<std::vector<std::string>>& saved,
                                                    int movieAudioTracks);
    // True when a work movie holds no picture or sound: it is empty, has
    // only the header a take writes before its first frame, or is a movie
    // without media data whose tracks hold no sample to copy. Anything else,
    // also a file that is not a movie or one cut off in a box that may hold
    // frames, is worth trying to recover. Reads the file: not on the main
    // thread.
    static bool holdsNoFrames(const std::filesystem::path& work);

signals:
    void passFinished();

private:
    // Finishes the work movie under `final` and builds its log from the
    // partial files the take left in `takeFolder`.
    QCoro::Task<bool> recoverOne(std::filesystem::path work, std::filesystem::path final,
                                 std::filesystem::path takeFolder);
    // events.json from the partial files beside a finished movie, when it
    // has none.
    QCoro::Task<void> rebuildLog(std::filesystem::path movie);
    // Removes a work movie that holds no frames, with the take's project
    // folder when no recording of that name owns it. File work: on a queue.
    static void discardEmpty(const std::filesystem::path& work, const std::filesystem::path& takeFolder);
    // Removes a work movie whose take was already finished as `ownMovie`
    // (interrupted between the two), so that it isn't recovered a second
    // time under another name. True when the work movie is done with. File
    // work: on a queue.
    static bool removeFinished(const std::filesystem::path& work, const std::filesystem::path& ownMovie);
    // A free, cleaned name for the recording of work movie ".<base>.recording.mov".
    std::filesystem::path finalPathFor(const std::string& base) const;
    // True the first time a work movie fails (the user is told once).
    static bool firstFailure(const std::filesystem::path& work);

    std::filesystem::path folder_;
    Hooks hooks_;
    bool running_ = false;
};

}  // namespace kivo
