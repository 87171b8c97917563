#include "library/Recovery.h"

#include <QPointer>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <system_error>

#include "library/EventLogBuilder.h"
#include "library/LibraryStore.h"
#include "library/TakeFiles.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/ProjectLock.h"
#include "platform/ScopedLog.h"
#include "platform/SerialQueue.h"
#include "platform/media/WorkMovie.h"

namespace kivo {

namespace {
constexpr LogScope recoveryLog("recovery");
}  // namespace

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kWorkSuffix = ".recording.mov";

// The temporary files that a take's atomic writes (AtomicFile: ".<name>.tmp-"
// and six letters or digits) leave when the process dies between writing and
// renaming. Only a take writes its partial files; the others are also written
// by whoever holds the recording's project lock, so their leftovers are
// removed only where the folder is the take's alone or the lock is held.
void removeWriteLeftovers(const fs::path& folder, bool alsoLockedFiles) {
    std::vector<std::pair<fs::path, std::string>> targets = {{folder, ProjectFiles::rectsPartialFile},
                                                             {folder, ProjectFiles::timingPartialFile}};
    if (alsoLockedFiles) {
        targets.emplace_back(folder, ProjectFiles::eventsFile);
        targets.emplace_back(folder, ProjectFiles::bubbleFile);
        targets.emplace_back(folder / ProjectFiles::cursorsFolder, ProjectFiles::cursorsFile);
    }
    for (const auto& [where, name] : targets) {
        const std::string prefix = "." + name + ".tmp-";
        std::error_code ec;
        for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            const bool leftover = file.size() == prefix.size() + 6 && file.starts_with(prefix) &&
                                  std::all_of(file.begin() + long(prefix.size()), file.end(),
                                              [](unsigned char c) { return std::isalnum(c) != 0; });
            std::error_code removing;
            if (!leftover || !it->is_regular_file(removing)) continue;
            if (fs::remove(it->path(), removing))
                recoveryLog.info("removed " + file + ", left by an interrupted write");
        }
    }
}
}  // namespace

Recovery::Recovery(fs::path folder, Hooks hooks) : folder_(std::move(folder)), hooks_(std::move(hooks)) {}

std::optional<std::string> Recovery::baseName(const std::string& name) {
    if (name.size() <= kWorkSuffix.size() || name.front() != '.') return std::nullopt;
    if (name.compare(name.size() - kWorkSuffix.size(), kWorkSuffix.size(), kWorkSuffix) != 0) return std::nullopt;
    return name.substr(1, name.size() - 1 - kWorkSuffix.size());
}

std::vector<std::string> Recovery::audioTrackNames(const std::optional<std::vector<std::string>>& saved,
                                                   int movieAudioTracks) {
    if (saved && int(saved->size()) == movieAudioTracks) return *saved;
    if (movieAudioTracks == 2) return {"system", "mic"};
    return {};
}

QCoro::Task<int> Recovery::run() {
    QPointer<Recovery> self(this);
    while (running_) {
        co_await qCoro(this, &Recovery::passFinished);
        if (!self) co_return 0;
    }
    running_ = true;

    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());

    // What a process killed while it finalised a take left: the export
    // target. Its work movie is still there and is finalised again below.
    std::vector<fs::path> targets;
    for (const auto& name : names)
        if (WorkMovie::isExportTargetName(name)) targets.push_back(folder_ / name);
    if (!targets.empty()) {
        auto removing = SerialQueue::io().run([targets] {
            for (const fs::path& target : targets)
                if (WorkMovie::removeAbandonedTarget(target))
                    recoveryLog.info("removed " + target.filename().string() + ", left by an interrupted finalisation");
        });
        co_await removing;
        if (!self) co_return 0;
    }

    int count = 0;
    QStringList unrecoverable;
    for (const auto& name : names) {
        auto base = baseName(name);
        if (!base) continue;
        const fs::path work = folder_ / name;
        if (hooks_.isBusy && hooks_.isBusy(work)) continue;
        std::error_code gone;
        if (!fs::exists(work, gone)) continue;
        const fs::path ownMovie = folder_ / (*base + ".mp4");
        const fs::path takeFolder = ProjectFiles::folder(ownMovie);
        auto discarding = SerialQueue::io().run([work, takeFolder, ownMovie] {
            if (holdsNoFrames(work)) {
                discardEmpty(work, takeFolder);
                return true;
            }
            return removeFinished(work, ownMovie);
        });
        const bool discarded = co_await discarding;
        if (!self) co_return count;
        if (discarded) continue;
        const fs::path final = finalPathFor(*base);
        const bool recovered = co_await recoverOne(work, final, takeFolder);
        if (!self) co_return count;
        if (recovered) {
            ++count;
            fs::path marker = work;
            marker += ".reported";
            fs::remove(marker, gone);
        } else if (firstFailure(work))
            unrecoverable.push_back(QString::fromStdString(name));
    }

    // A take killed after its movie was in place but before its log was.
    for (const auto& name : names) {
        const fs::path movie = folder_ / name;
        if (name.front() == '.' || movie.extension() != ".mp4") continue;
        if (hooks_.isBusy && hooks_.isBusy(WorkMovie::pathFor(movie))) continue;
        co_await rebuildLog(movie);
        if (!self) co_return count;
    }

    if (count >= 1) {
        if (hooks_.reloadLibrary) hooks_.reloadLibrary();
        if (hooks_.toast)
            hooks_.toast(count == 1 ? QStringLiteral("Recovered a recording that was interrupted")
                                    : QStringLiteral("Recovered %1 interrupted recordings").arg(count));
    }
    if (!unrecoverable.isEmpty() && hooks_.toast)
        hooks_.toast(QStringLiteral("Couldn't recover an interrupted recording. Its files are kept in %1 as %2.")
                         .arg(QString::fromStdString(folder_.string()), unrecoverable.join(QStringLiteral(", "))));
    running_ = false;
    emit passFinished();
    co_return count;
}

bool Recovery::holdsNoFrames(const fs::path& work) {
    std::error_code ec;
    if (!fs::is_regular_file(work, ec)) return false;
    std::ifstream in(work, std::ios::binary);
    if (!in) return false;
    // The top-level boxes: a work movie starts as "ftyp" and an empty "moov";
    // every frame written lies in a "moof" and "mdat" after them.
    in.seekg(0, std::ios::end);
    const int64_t fileSize = in.tellg();
    if (fileSize < 0) return false;
    in.seekg(0);
    int64_t at = 0;
    bool onlyHeader = true;
    bool startsAsMovie = false;
    while (at < fileSize) {
        unsigned char head[16] = {};
        in.seekg(at);
        if (fileSize - at < 8 || !in.read(reinterpret_cast<char*>(head), 8)) return false;
        uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | head[i];
        const std::string type(reinterpret_cast<char*>(head) + 4, 4);
        uint64_t headSize = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head) + 8, 8)) return false;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
            headSize = 16;
        } else if (size == 0) {
            size = uint64_t(fileSize - at);
        }
        if (size < headSize) return false;
        if (at == 0) startsAsMovie = type == "ftyp";
        const bool header = type == "ftyp" || type == "moov" || type == "free" || type == "skip" || type == "wide";
        if (!header) {
            onlyHeader = false;
            // Picture or sound bytes, or a box cut off that may have held
            // some: worth trying, and kept when it fails.
            if (type == "mdat" && size > headSize) return false;
            if (uint64_t(fileSize - at) < size) return false;
        }
        at += int64_t(size);  // a header cut short by the kill also holds no frames
    }
    if (onlyHeader) return true;
    // Whole boxes of other kinds and no media data (an index of fragments, a
    // fragment without samples): empty when a finalisation would find
    // nothing to copy.
    return startsAsMovie && WorkMovie::holdsNoSamples(work);
}

void Recovery::discardEmpty(const fs::path& work, const fs::path& takeFolder) {
    std::error_code ec;
    fs::remove(work, ec);
    if (ec) {
        recoveryLog.warning(work.filename().string() + " holds no frames but stays: " + ec.message());
        return;
    }
    fs::path marker = work;
    marker += ".reported";
    fs::remove(marker, ec);
    // The folder is the take's alone when no recording has its name.
    const fs::path ownMovie = takeFolder.parent_path() / (takeFolder.stem().string() + ".mp4");
    std::error_code exists;
    const bool folderIsTheTakes =
        !fs::exists(ownMovie, exists) && !fs::exists(fs::path(ownMovie).replace_extension("mov"), exists);
    if (folderIsTheTakes) {
        fs::remove_all(takeFolder, ec);
    } else {
        TakeFiles::removePartials(takeFolder);
        removeWriteLeftovers(takeFolder, false);
    }
    recoveryLog.info("removed " + work.filename().string() + ": the take ended before its first frame");
}

bool Recovery::removeFinished(const fs::path& work, const fs::path& ownMovie) {
    std::error_code ec;
    if (!fs::is_regular_file(ownMovie, ec) || !WorkMovie::isFinishedAs(work, ownMovie)) return false;
    fs::remove(work, ec);
    if (ec) {
        recoveryLog.warning(work.filename().string() + " is finished as " + ownMovie.filename().string() +
                            " but stays: " + ec.message());
        return true;
    }
    fs::path marker = work;
    marker += ".reported";
    fs::remove(marker, ec);
    recoveryLog.info("removed " + work.filename().string() + ": finished as " + ownMovie.filename().string() +
                     " before the take was interrupted");
    return true;
}

fs::path Recovery::finalPathFor(const std::string& base) const {
    // Cleaned as a rename is: a leading dot would hide the recording.
    std::string clean = LibraryStore::cleanName(base);
    if (clean.empty()) clean = "Recovered recording";
    // The take's own name, unless a recording took it meanwhile (its work
    // movie and project folder hold the name for the take itself).
    std::error_code ec;
    fs::path own = folder_ / (clean + ".mp4");
    if (clean == base && !fs::exists(own, ec) && !fs::exists(folder_ / (clean + ".mov"), ec)) return own;
    return LibraryStore::freePath(folder_, clean);
}

bool Recovery::firstFailure(const fs::path& work) {
    // The user hears once about a take that can't be recovered; the marker
    // beside its work movie remembers it across launches.
    fs::path marker = work;
    marker += ".reported";
    std::error_code ec;
    if (fs::exists(marker, ec)) return false;
    try {
        AtomicFile::write(marker, "");
    } catch (const std::exception& e) {
        recoveryLog.warning(e.what());
    }
    return true;
}

namespace {

// Moves what a killed take logged from the project folder of its own name to
// that of the name it is recovered under. The folder is the take's alone when
// no movie has its name; otherwise only the partial files are the take's.
void moveTakeFiles(const fs::path& from, const fs::path& to, bool folderIsTheTakes) {
    std::error_code ec;
    if (from == to || !fs::exists(from, ec)) return;
    if (folderIsTheTakes && !fs::exists(to, ec)) {
        fs::rename(from, to, ec);
        if (ec) recoveryLog.warning("project folder not moved to " + to.filename().string() + ": " + ec.message());
        return;
    }
    fs::create_directories(to, ec);
    for (const char* name :
         {ProjectFiles::eventsPartialFile, ProjectFiles::rectsPartialFile, ProjectFiles::timingPartialFile}) {
        std::error_code moved;
        if (fs::exists(from / name, moved)) fs::rename(from / name, to / name, moved);
        if (moved) recoveryLog.warning(std::string(name) + " not moved: " + moved.message());
    }
}

}  // namespace

QCoro::Task<bool> Recovery::recoverOne(fs::path work, fs::path final, fs::path takeFolder) {
    try {
        auto finalizing = WorkMovie::finalize(work, final, true);
        co_await finalizing;
    } catch (const std::exception& e) {
        Log::error("couldn't recover " + work.filename().string() + ": " + e.what() + "; its files are kept");
        co_return false;
    }
    const fs::path folder = ProjectFiles::folder(final);
    std::error_code ec;
    const fs::path ownMovie = takeFolder.parent_path() / (takeFolder.stem().string() + ".mp4");
    const bool folderIsTheTakes =
        !fs::exists(ownMovie, ec) && !fs::exists(fs::path(ownMovie).replace_extension("mov"), ec);
    removeWriteLeftovers(takeFolder, folderIsTheTakes);
    moveTakeFiles(takeFolder, folder, folderIsTheTakes);
    Log::info("recovered " + final.filename().string());
    co_await rebuildLog(final);
    co_return true;
}

QCoro::Task<void> Recovery::rebuildLog(fs::path movie) {
    const fs::path folder = ProjectFiles::folder(movie);
    std::error_code ec;
    const bool partials = fs::exists(folder / ProjectFiles::timingPartialFile, ec) ||
                          fs::exists(folder / ProjectFiles::eventsPartialFile, ec);
    if (!partials) co_return;
    if (fs::exists(folder / ProjectFiles::eventsFile, ec)) {
        // Killed between saving the log and removing the partial files.
        TakeFiles::removePartials(folder);
        removeWriteLeftovers(folder, false);
        co_return;
    }
    // Read before the rebuild removes the partial files.
    const auto savedTracks = TakeFiles::savedAudioTracks(folder);
    TakeFiles::MovieFacts facts;
    try {
        auto loading = TakeFiles::load(movie);
        facts = co_await loading;
    } catch (const std::exception& e) {
        recoveryLog.warning("couldn't read " + movie.filename().string() + " for its log: " + e.what());
        co_return;
    }
    const auto tracks = audioTrackNames(savedTracks, facts.audioTracks);
    SerialQueue worker("kivo.recover");
    auto rebuilding = worker.run([movie, folder, facts, tracks] {
        // Held so that a rename or trash of the recording can't move the
        // folder while its log is written into it.
        const auto held = ProjectLock::acquire(movie);
        if (!held) {
            recoveryLog.warning(movie.filename().string() + " moved away before its log was built");
            return false;
        }
        removeWriteLeftovers(folder, true);
        return EventLogBuilder::recover(folder, facts.duration, facts.size, tracks);
    });
    const bool built = co_await rebuilding;
    const double seconds = std::isfinite(facts.duration) ? std::floor(facts.duration) : 0;
    Log::write(built ? Log::Level::info : Log::Level::warning, "event log of " + movie.filename().string() +
                                                                   (built ? " rebuilt (" : " not rebuilt (") +
                                                                   std::to_string(int64_t(seconds)) + " s)");
}

}  // namespace kivo
