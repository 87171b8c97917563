/*
 * Keeps the list of movies in one folder and renames, trashes, trims and reads them. File work
 * runs as jobs on one serial queue, so two jobs of this store don't overlap. A change first asks
 * the editor to close the movie, then takes the project lock inside its job, calls the matching
 * hook and rescans the folder. Scan results pass through publish(), which replaces the list and
 * then settles the selection. Refused or failed changes leave as LibraryError with a sentence to
 * show, while a failed thumbnail or duration gives an empty result.
 */
#include "library/LibraryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cctype>
#include <limits>
#include <system_error>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "platform/FileNames.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/PlainFileError.h"
#include "platform/ProjectLock.h"
#include "platform/SerialQueue.h"
#include "platform/Uuid.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Remuxer.h"

// Queue jobs are awaited as named locals: GCC 12 mishandles the awaiter as a
// temporary inside the co_await expression.

namespace kivo {

namespace fs = std::filesystem;

namespace {
QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}
std::string quoted(const fs::path& p) {
    return "“" + p.filename().string() + "”";
}

// Looks at the link itself, so a dangling symbolic link still counts as a taken name. A path whose
// status can't be read counts as absent.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Qt's trash needs the XDG data folder to exist: without it, it moves the item
// into "files" under the working folder and still reports success. So the
// folder is made first, and an item that ends up anywhere but an absolute
// trash path is put back.
bool moveToTrash(const fs::path& item) {
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty()) Folders::ensure(dataHome.toStdString());
    QString where;
    if (!QFile::moveToTrash(q(item), &where)) return false;
    if (QFileInfo(where).isAbsolute()) return true;
    // A relative result means the item landed under the working folder. It goes back to its old
    // place, and the info file written for it is removed, before the failure is reported.
    QFile::rename(where, q(item));
    QFile::remove("info/" + QFileInfo(where).fileName() + ".trashinfo");
    QDir().rmdir("files");  // only when empty
    QDir().rmdir("info");
    Log::warning("trash unavailable for " + item.string());
    return false;
}

std::string lower(std::string text) {
    // Taking each character as unsigned char matters: std::tolower is undefined for negative
    // values, which bytes above 127 would give where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
}  // namespace

LibraryStore::LibraryStore(fs::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), queue_(std::make_unique<SerialQueue>("kivo.library")) {
    // The task runs without being awaited, so the list is empty until the first scan returns.
    reload();
}

// A rescan may still be waiting for its job. It holds its own reference to this flag and leaves
// the members alone once the flag is false.
LibraryStore::~LibraryStore() {
    *alive_ = false;
}

fs::path LibraryStore::defaultFolder() {
    return Folders::library();
}

void LibraryStore::setSelection(std::optional<fs::path> url) {
    // Setting the same value again emits nothing.
    if (selection_ == url) return;
    selection_ = std::move(url);
    emit selectionChanged();
}

// --- Names ---------------------------------------------------------------------------

fs::path LibraryStore::freeRecordingPath(const fs::path& folder, const QDateTime& now) {
    return freePath(folder, "KIVO " + now.toString("yyyy-MM-dd 'at' HH.mm.ss").toStdString());
}

fs::path LibraryStore::freePath(const fs::path& folder, const std::string& base) {
    // Tries "Demo", then "Demo 2", "Demo 3" and so on. Nothing is created or reserved, so the
    // answer holds only until someone else takes the name.
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? base : base + " " + std::to_string(n);
        fs::path movie = folder / (name + ".mp4");
        // The work movie and the project folder exist from the start of a
        // take, the movie only once it is finished.
        if (!present(movie) && !present(folder / (name + ".mov")) &&
            !present(folder / ("." + name + ".recording.mov")) && !present(ProjectFiles::folder(movie)))
            return movie;
    }
}

QCoro::Task<fs::path> LibraryStore::newRecordingURL() {
    fs::path folder = folder_;
    // Read before the job is queued, so the name tells when the recording was asked for, even if
    // other jobs go first.
    QDateTime now = QDateTime::currentDateTime();
    auto job = queue_->run([folder, now] {
        Folders::ensure(folder);
        return freeRecordingPath(folder, now);
    });
    co_return co_await job;
}

// Turns typed text into a usable file name, without its extension: " ..a/b " becomes "a-b". The
// result can be empty, for instance from "..", and the caller has to handle that.
std::string LibraryStore::cleanName(std::string_view requested) {
    QString text = QString::fromUtf8(requested.data(), qsizetype(requested.size()));
    QString kept;
    for (QChar c : text)
        if (c.category() != QChar::Other_Control) kept.append(c);
    kept = kept.trimmed();
    kept.replace('/', '-');
    // A leading dot would hide the file from the library (and from file managers).
    while (kept.startsWith('.')) kept = kept.mid(1).trimmed();
    return kept.toStdString();
}

// --- Listing ---------------------------------------------------------------------------

std::vector<Recording> LibraryStore::scan(const fs::path& folder) {
    std::vector<Recording> items;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that can't be opened gives an empty list, not an error.
    if (ec) return items;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        // Hidden names include the work movies of takes and the cuts that trimFiles() makes beside
        // the originals.
        if (name.empty() || name[0] == '.') continue;
        std::string ext = lower(entry.path().extension().string());
        if (ext != ".mp4" && ext != ".mov") continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        QFileInfo info(q(entry.path()));
        Recording r;
        r.url = entry.path();
        r.created = info.birthTime();
        // Not every file system records a birth time, so the modification time stands in. With
        // neither, a date far in the past sorts the recording last.
        if (!r.created.isValid()) r.created = info.lastModified();
        if (!r.created.isValid()) r.created = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2);
        r.bytes = info.size();
        items.push_back(std::move(r));
    }
    // Newest first; equal dates keep the order the folder gave them.
    std::stable_sort(items.begin(), items.end(),
                     [](const Recording& a, const Recording& b) { return a.created > b.created; });
    return items;
}

void LibraryStore::publish(std::vector<Recording> items, const std::optional<fs::path>& select) {
    // Compared before the list is replaced, so a rescan that finds nothing new emits no
    // itemsChanged.
    bool changed = items != items_;
    items_ = std::move(items);
    if (changed) emit itemsChanged();
    // A requested path wins without being looked up in the list. Otherwise the current selection
    // stays if its movie is still listed; if not, the newest recording takes its place, or nothing
    // when the list is empty. No selection stays no selection.
    std::optional<fs::path> next = select;
    if (!next) {
        next = selection_;
        if (next && std::none_of(items_.begin(), items_.end(), [&](const Recording& r) { return r.url == *next; }))
            next = items_.empty() ? std::nullopt : std::optional(items_.front().url);
    }
    setSelection(next);
}

QCoro::Task<void> LibraryStore::reload() {
    co_await rescan(std::nullopt);
}

QCoro::Task<void> LibraryStore::reload(fs::path select) {
    co_await rescan(std::move(select));
}

QCoro::Task<void> LibraryStore::rescan(std::optional<fs::path> select) {
    fs::path folder = folder_;
    // The first reload is started by the constructor and awaited by nobody.
    std::shared_ptr<bool> alive = alive_;
    // The job works on a copy of the folder path and touches no member, as the store may be
    // destroyed while it runs.
    auto job = queue_->run([folder] {
        Folders::ensure(folder);
        return scan(folder);
    });
    auto items = co_await job;
    if (*alive) publish(std::move(items), select);
}

// --- Rename and trash --------------------------------------------------------------------

std::optional<std::string> LibraryStore::nameTooLong(const fs::path& folder, const std::string& clean,
                                                     const fs::path& movie) {
    // Not only the movie and its project folder carry the name: its export
    // and the export's work file do too, and the latter is the longest.
    const std::size_t limit = FileNames::maxBytes(folder);
    // Unsigned arithmetic: the min() keeps the difference at 0 when the endings alone exceed the
    // limit, where it would otherwise wrap to a huge number. With a limit of 255 and endings of
    // 30, say, 225 bytes remain. Bytes are counted, not letters: an "é" can take two.
    const std::size_t room = limit - std::min(limit, FileNames::recordingNameEndingBytes);
    if (clean.size() <= room) return std::nullopt;
    return "Couldn't rename " + quoted(movie) + ": the new name is too long for this disk (at most " +
           std::to_string(room) + " bytes). Choose a shorter name.";
}

// Asks through the beforeChange hook that the movie's editor be closed. Without a hook there is
// nothing to ask and the change goes on. An answer of false throws the refusal, so the caller
// stops before touching a file.
QCoro::Task<void> LibraryStore::closeEditor(fs::path movie, std::string refusal) {
    if (!beforeChange) co_return;
    auto closing = beforeChange(movie);
    const bool closed = co_await closing;
    if (!closed) throw LibraryError(refusal);
}

QCoro::Task<void> LibraryStore::rename(Recording recording, std::string requested) {
    std::string clean = cleanName(requested);
    // A name of dots alone ("." and ".." are no file names; others would
    // hide the file) leaves nothing: unlike a blank one, it was meant.
    if (clean.empty() && QString::fromStdString(requested).contains('.'))
        throw LibraryError("Couldn't rename " + quoted(recording.url) +
                           ": a name can't be made of dots alone. Choose a name with a letter or a digit.");
    // A blank or unchanged name is no error; nothing is closed, moved or rescanned.
    if (clean.empty() || clean == recording.url.stem().string()) co_return;
    fs::path from = recording.url;
    // The extension is kept: "Take.mov" renamed to "Demo" becomes "Demo.mov".
    fs::path to = folder_ / (clean + from.extension().string());
    // Refused before the editor is asked to close: a name that can't be
    // used changes nothing at all.
    auto checking = queue_->run([folder = folder_, clean, from, to] {
        if (auto tooLong = nameTooLong(folder, clean, from)) throw LibraryError(*tooLong);
        // A project folder at the new name only matters when this movie has one to move there.
        if (present(to) || (present(ProjectFiles::folder(from)) && present(ProjectFiles::folder(to))))
            throw LibraryError("Couldn't rename " + quoted(from) + " because an item named " + quoted(to) +
                               " already exists.");
    });
    co_await checking;
    auto closing = closeEditor(from, "Couldn't rename " + quoted(from) + " while its editor has unsaved changes.");
    co_await closing;
    auto job = queue_->run([from, to] {
        // Held until the job ends, so the movie and its project folder move under one lock.
        auto lock = ProjectLock::acquire(from);
        if (!lock) throw LibraryError("Couldn't rename " + quoted(from) + ": it is no longer in the library.");
        const fs::path oldProject = ProjectFiles::folder(from), newProject = ProjectFiles::folder(to);
        // Looked up before anything moves, because it decides both the check below and whether
        // there is a second rename.
        const bool hasProject = present(oldProject);
        // Checked again because the name may have been taken while the editor was closing. It
        // matters since a rename on POSIX systems replaces an existing file without a word.
        if (present(to) || (hasProject && present(newProject)))
            throw LibraryError("Couldn't rename " + quoted(from) + " because an item named " + quoted(to) +
                               " already exists.");
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) {
            Log::error("couldn't rename " + from.filename().string() + ": " + ec.message());
            throw LibraryError("Couldn't rename " + quoted(from) + ": " + PlainFileError::sentence(ec));
        }
        if (!hasProject) return;
        // The edit, events and camera live in the project folder: a movie
        // renamed without it would lose them, so the movie goes back.
        fs::rename(oldProject, newProject, ec);
        if (!ec) return;
        // A separate error code, so that ec still holds the reason the project folder didn't move,
        // which the message below reports.
        std::error_code back;
        fs::rename(to, from, back);
        if (back)
            Log::error("renamed " + to.filename().string() + " couldn't take back its old name: " + back.message());
        Log::error("project folder of " + from.filename().string() + " not renamed: " + ec.message());
        throw LibraryError("Couldn't rename " + quoted(from) + ": its project folder couldn't be moved. " +
                           PlainFileError::sentence(ec));
    });
    co_await job;
    // Called once both items have their new names and before the rescan, so the hook runs before
    // the list shows the new path.
    if (onRenamed) onRenamed(from, to);
    // Selects the movie under its new name; the old path is no longer there to keep.
    co_await reload(to);
}

QCoro::Task<void> LibraryStore::trash(Recording recording) {
    fs::path movie = recording.url;
    auto closing =
        closeEditor(movie, "Couldn't move " + quoted(movie) + " to the Trash while its editor has unsaved changes.");
    co_await closing;
    auto job = queue_->run([movie] {
        auto lock = ProjectLock::acquire(movie);
        // The movie goes first. If it can't be moved, the project folder hasn't been touched and
        // the recording is still whole.
        if (!lock || !moveToTrash(movie)) throw LibraryError("Couldn't move " + quoted(movie) + " to the Trash.");
        fs::path project = ProjectFiles::folder(movie);
        // Only logged: the movie is already in the Trash by now, so the recording is gone from the
        // library either way.
        if (present(project) && !moveToTrash(project))
            Log::warning("project folder of " + movie.filename().string() + " not moved to the Trash");
    });
    co_await job;
    if (onTrashed) onTrashed(movie);
    // If the trashed movie was selected, publish() moves the selection to the newest one left.
    co_await reload();
}

// --- Trim, thumbnail, duration ----------------------------------------------------------------

namespace {
// For cleaning up: a file that is missing or can't be removed is passed over.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Files made for the old time axis that the editor makes again on demand.
void removeDerivedAudio(const fs::path& project) {
    removeQuietly(project / ProjectFiles::speechFile);
    std::error_code ec;
    // A missing project folder makes the iterator the end one, so the loop doesn't run. Using
    // increment() with an error code keeps a read error from throwing.
    for (fs::directory_iterator it(project, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("voice-") && name.ends_with(".m4a")) removeQuietly(it->path());
    }
}

// Blocking; on the library queue. Either everything is cut or nothing changed.
void trimFiles(const fs::path& movie, const TimeRange& range) {
    // Throws every time, so the code after a call to it isn't reached.
    auto fail = [&](const std::string& reason) {
        throw LibraryError("Couldn't trim " + quoted(movie) + ": " + reason);
    };
    if (!range.isValid() || range.isEmpty()) fail("the chosen range is empty.");

    const std::string id = Uuid::make();
    const fs::path project = ProjectFiles::folder(movie);
    const fs::path camera = project / ProjectFiles::cameraFile;
    // Hidden names beside the originals, so the replacements are one rename
    // on the same disk and the listing never shows them.
    const fs::path cut = movie.parent_path() / (".trim-" + id + movie.extension().string());
    const fs::path cameraCut = project / (".trim-" + id + ".mov");
    bool cameraGone = false;
    // Both cuts are written in full before an original is replaced. If either fails, the two work
    // files are removed and the originals stay as they were.
    try {
        Remuxer::remux(movie, cut, range);
        if (present(camera)) {
            // The camera track is on the movie's time axis but may end sooner.
            MediaAsset asset = MediaAsset::open(camera);
            // With a camera track of 25 s, a trim from 20 to 30 s cuts the camera from 20 to 25 s.
            // A track of 12 s leaves nothing in that range, and the camera file is removed further
            // down.
            TimeRange inCamera = range.intersection(TimeRange(MediaTime::zero(), asset.duration()));
            if (inCamera.isEmpty())
                cameraGone = true;
            else
                Remuxer::remux(camera, cameraCut, inCamera);
        }
    } catch (const std::exception& e) {
        removeQuietly(cut);
        removeQuietly(cameraCut);
        fail(e.what());
    }

    std::error_code ec;
    // The turning point: until this rename succeeds the trim can be abandoned. After it the movie
    // is on the new time axis, so a camera track or event log that can't be replaced is logged and
    // the rest goes on.
    fs::rename(cut, movie, ec);
    if (ec) {
        removeQuietly(cut);
        removeQuietly(cameraCut);
        fail(ec.message() + ".");
    }
    if (cameraGone) {
        removeQuietly(camera);
    } else if (present(cameraCut)) {
        // The cut file exists only if there was a camera track with something left in the range.
        fs::rename(cameraCut, camera, ec);
        if (ec) {
            removeQuietly(cameraCut);
            Log::error("camera track of " + movie.filename().string() + " not trimmed: " + ec.message());
        }
    }

    const fs::path events = project / ProjectFiles::eventsFile;
    if (auto log = EventLog::load(events)) {
        try {
            // Events have to follow the movie onto its new axis: after a trim from 20 to 30 s, the
            // old second 20 is the movie's beginning.
            log->trimmed(range.start.seconds(), range.end().seconds()).save(events);
        } catch (const std::exception& e) {
            Log::error(std::string("trimmed events.json not saved: ") + e.what());
        }
    }
    EditProject::followTrimOnDisk(movie, range.start.seconds(), range.end().seconds());
    // Comes after the movie was replaced, so a trim that failed earlier leaves these files in
    // place.
    removeDerivedAudio(project);
}
}  // namespace

QCoro::Task<void> LibraryStore::trim(Recording recording, TimeRange range) {
    fs::path movie = recording.url;
    auto closing = closeEditor(movie, "Couldn't trim " + quoted(movie) + " while its editor has unsaved changes.");
    co_await closing;
    auto job = queue_->run([movie, range] {
        // Taken inside the job and held until trimFiles() returns, so the movie, camera, events
        // and edit change under one lock.
        auto lock = ProjectLock::acquire(movie);
        if (!lock) throw LibraryError("Couldn't trim " + quoted(movie) + ": it is no longer in the library.");
        trimFiles(movie, range);
    });
    co_await job;
    if (onTrimmed) onTrimmed(movie);
    // A trimmed movie keeps its path, so the path alone doesn't tell that its content is new. The
    // counter does.
    ++revision_;
    emit revisionChanged();
    co_await reload();
}

QCoro::Task<std::optional<QImage>> LibraryStore::thumbnail(fs::path movie) {
    // Shares the queue with the file changes, so a thumbnail asked for during a long trim waits
    // for it and isn't read from a half-replaced recording.
    auto job = queue_->run([movie]() -> std::optional<QImage> {
        try {
            QImage image = FrameGrabber::image(movie, MediaTime(300, 600), QSize(320, 200));
            // A null image and an exception both end as an empty result; only the exception is
            // logged.
            if (image.isNull()) return std::nullopt;
            return image;
        } catch (const std::exception& e) {
            Log::warning("no thumbnail for " + movie.filename().string() + ": " + e.what());
            return std::nullopt;
        }
    });
    co_return co_await job;
}

QCoro::Task<std::optional<double>> LibraryStore::duration(fs::path movie) {
    auto job = queue_->run([movie]() -> std::optional<double> {
        try {
            MediaTime d = MediaAsset::open(movie).duration();
            // An invalid time gives nothing, so a caller isn't handed a number that means no
            // duration.
            if (!d.isValid()) return std::nullopt;
            return d.seconds();
        } catch (const std::exception& e) {
            Log::warning("no duration for " + movie.filename().string() + ": " + e.what());
            return std::nullopt;
        }
    });
    co_return co_await job;
}

}  // namespace kivo
