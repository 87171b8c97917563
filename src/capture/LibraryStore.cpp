/*
 * Keeps a list of the movies in one folder, together with the current selection, and names,
 * renames and trashes them. File work runs as jobs on one serial queue, so the jobs of a store do
 * not overlap; the coroutines await a job and then update the list and emit signals. Every rescan
 * ends in publish(), which replaces the list before it settles the selection. Jobs capture copies
 * of the paths and do not touch the object's members. A movie's project folder follows it when it
 * is renamed or trashed.
 */
#include "capture/LibraryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <system_error>

#include "model/ProjectFiles.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/SettingsStore.h"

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

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as taking the name.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
}  // namespace

LibraryStore::LibraryStore(fs::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), queue_(std::make_unique<SerialQueue>("kivo.library")) {
    SettingsStore::standard().remove("shareLinks");
    // The task starts at once and runs on without being awaited. The constructor returns before
    // the scan is done, and the list arrives later through publish().
    reload();
}

LibraryStore::~LibraryStore() = default;

fs::path LibraryStore::defaultFolder() {
    return Folders::library();
}

void LibraryStore::setSelection(std::optional<fs::path> url) {
    // Setting the same value again emits nothing, so listeners hear real changes only.
    if (selection_ == url) return;
    selection_ = std::move(url);
    emit selectionChanged();
}

// --- Names ---------------------------------------------------------------------------

fs::path LibraryStore::freeRecordingPath(const fs::path& folder, const QDateTime& now) {
    std::string base = "KIVO " + now.toString("yyyy-MM-dd 'at' HH.mm.ss").toStdString();
    for (int n = 1;; ++n) {
        // The first try has no number; a second take within the same second gets " 2" at the end.
        // The name is checked but not reserved, so it stays free only until something creates one
        // of these files.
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
    QDateTime now = QDateTime::currentDateTime();
    auto job = queue_->run([folder, now] {
        Folders::ensure(folder);
        return freeRecordingPath(folder, now);
    });
    co_return co_await job;
}

std::string LibraryStore::cleanName(std::string_view requested) {
    QString text = QString::fromUtf8(requested.data(), qsizetype(requested.size()));
    QString kept;
    // Control characters, such as line breaks and tabs, are removed before trimming.
    for (QChar c : text)
        if (c.category() != QChar::Other_Control) kept.append(c);
    kept = kept.trimmed();
    // A slash would be read as a folder separator once the name is joined to the library's path. "
    // ..a/b " becomes "..a-b" here and "a-b" after the loop below. The result can be empty, which
    // rename() treats as no change.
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
    if (ec) return items;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        // Also keeps the hidden ".recording.mov" work movie of a running take out of the list.
        if (name.empty() || name[0] == '.') continue;
        std::string ext = lower(entry.path().extension().string());
        if (ext != ".mp4" && ext != ".mov") continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        QFileInfo info(q(entry.path()));
        Recording r;
        r.url = entry.path();
        r.created = info.birthTime();
        // Some file systems keep no creation time, so the modification time stands in. With
        // neither, a date in the far past sorts the movie to the end.
        if (!r.created.isValid()) r.created = info.lastModified();
        if (!r.created.isValid()) r.created = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2);
        r.bytes = info.size();
        items.push_back(std::move(r));
    }
    // Newest first; movies with equal times keep the order in which the folder listed them.
    std::stable_sort(items.begin(), items.end(),
                     [](const Recording& a, const Recording& b) { return a.created > b.created; });
    return items;
}

// An explicit select is taken as given. Otherwise the old selection stays while its movie is still
// listed and else moves to the newest one, or to nothing when the list is empty. With nothing
// selected before, nothing gets selected.
void LibraryStore::publish(std::vector<Recording> items, const std::optional<fs::path>& select) {
    bool changed = items != items_;
    items_ = std::move(items);
    // Emitted before the selection changes, so a listener to selectionChanged already finds the
    // new list.
    if (changed) emit itemsChanged();
    std::optional<fs::path> next = select;
    if (!next) {
        next = selection_;
        if (next && std::none_of(items_.begin(), items_.end(), [&](const Recording& r) { return r.url == *next; }))
            next = items_.empty() ? std::nullopt : std::optional(items_.front().url);
    }
    setSelection(next);
}

QCoro::Task<void> LibraryStore::reload() {
    fs::path folder = folder_;
    auto job = queue_->run([folder] {
        Folders::ensure(folder);
        return scan(folder);
    });
    auto items = co_await job;
    publish(std::move(items), std::nullopt);
}

QCoro::Task<void> LibraryStore::reload(fs::path select) {
    fs::path folder = folder_;
    auto job = queue_->run([folder] {
        Folders::ensure(folder);
        return scan(folder);
    });
    auto items = co_await job;
    publish(std::move(items), select);
}

// --- Rename and trash --------------------------------------------------------------------

QCoro::Task<void> LibraryStore::rename(Recording recording, std::string requested) {
    std::string clean = cleanName(requested);
    // Compared without the extension: asking for "clip" on "clip.mp4" does nothing.
    if (clean.empty() || clean == recording.url.stem().string()) co_return;
    fs::path from = recording.url;
    // The extension is added back to the requested name, so a name with a dot keeps it: "v1.2"
    // becomes "v1.2.mp4".
    fs::path to = folder_ / (clean + from.extension().string());
    auto job = queue_->run([from, to] {
        // Checked inside the job, right before the rename, so no other job of this queue can take
        // the name in between.
        if (present(to))
            throw LibraryError("Couldn't rename " + quoted(from) + " because an item named " + quoted(to) +
                               " already exists.");
        QFile movie(q(from));
        if (!movie.rename(q(to)))
            throw LibraryError("Couldn't rename " + quoted(from) + ": " + movie.errorString().toStdString());
        fs::path oldProject = ProjectFiles::folder(from), newProject = ProjectFiles::folder(to);
        if (present(oldProject)) {
            std::error_code ec;
            if (present(newProject))
                ec = std::make_error_code(std::errc::file_exists);
            else
                fs::rename(oldProject, newProject, ec);
            // Logged rather than thrown: the movie already has its new name by now, so the
            // callback and the reload must still follow.
            if (ec) Log::write("project folder not renamed with " + to.filename().string() + ": " + ec.message());
        }
    });
    co_await job;
    if (onRenamed) onRenamed(from, to);
    // The selection follows the movie to its new path; a plain reload() would no longer find the
    // old one and would pick the newest.
    co_await reload(to);
}

QCoro::Task<void> LibraryStore::trash(Recording recording) {
    fs::path movie = recording.url;
    auto job = queue_->run([movie] {
        // The movie goes first. If that fails, the throw ends the job with the project folder
        // still in place.
        if (!QFile::moveToTrash(q(movie))) throw LibraryError("Couldn't move " + quoted(movie) + " to the Trash.");
        fs::path project = ProjectFiles::folder(movie);
        if (present(project) && !QFile::moveToTrash(q(project)))
            Log::write("project folder of " + movie.filename().string() + " not moved to the Trash");
    });
    co_await job;
    if (onTrashed) onTrashed(movie);
    // If the trashed movie was selected, publish() moves the selection to the newest remaining
    // one.
    co_await reload();
}

}  // namespace kivo
