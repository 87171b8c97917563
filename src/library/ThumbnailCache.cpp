/*
 * Serves a picture and a duration for a movie from a folder of JPEG files, making what is missing.
 * A request runs load on the queue; load names the file after the movie's present size and time,
 * then reads it or grabs a frame and stores it. Stored bytes add up in a shared atomic counter
 * until noteStored posts a prune to the same queue. A hit sets the cached file's modification time
 * to now, and that time is the only record of use that pruning has.
 */
#include "library/ThumbnailCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/ScopedLog.h"
#include "platform/SerialQueue.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"

namespace fs = std::filesystem;

namespace kivo {

namespace {
constexpr LogScope cacheLog("thumbnail cache");
}  // namespace

namespace {
// Written into the cached files themselves: with another key, entries already on disk would come
// back without their duration.
constexpr const char* durationKey = "kivo-duration";

// An entry's name: 40 lower-case hexadecimal digits and ".jpg".
bool isEntryName(const std::string& name) {
    // 40 digits and the 4 characters of ".jpg" make 44. The first character outside the digit set
    // must be the dot at index 40, so a shorter run of digits or an upper-case one fails.
    return name.size() == 44 && name.ends_with(".jpg") && name.find_first_not_of("0123456789abcdef") == 40;
}

// What an atomic write of an entry leaves behind when the process dies in
// the middle: "." + entry name + ".tmp-" + six characters.
bool isWorkFileName(const std::string& name) {
    // The leading dot and the entry name fill indexes 0 to 44, so ".tmp-" must start at 45. The
    // size test comes first because compare throws when its start lies past the end. What follows
    // the dash isn't checked.
    return name.size() > 45 && name[0] == '.' && isEntryName(name.substr(1, 44)) && name.compare(45, 5, ".tmp-") == 0;
}
}  // namespace

ThumbnailCache::ThumbnailCache(fs::path folder) : ThumbnailCache(std::move(folder), Limits{}) {}

ThumbnailCache::ThumbnailCache(fs::path folder, Limits limits)
    : folder_(std::move(folder)), limits_(limits), queue_(std::make_unique<SerialQueue>("kivo.thumbnails")) {
    // Runs as a queue job, so making the cache doesn't wait for the disk.
    queue_->post([this] { prune(); });
}

// Defined here because the header only declares SerialQueue, and unique_ptr needs the complete
// type to delete it.
ThumbnailCache::~ThumbnailCache() = default;

std::string ThumbnailCache::fileName(const fs::path& movie, int64_t bytes, int64_t modifiedNs) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Normalised as text, so "a/./b.mov" and "a/b.mov" share one entry; links are not resolved.
    hash.addData(QByteArray::fromStdString(movie.lexically_normal().string()));
    // The line breaks keep the numbers apart: without them, 12 and 3 would hash like 1 and 23.
    hash.addData(QByteArray::fromStdString("\n" + std::to_string(bytes) + "\n" + std::to_string(modifiedNs)));
    return hash.result().toHex().toStdString() + ".jpg";
}

ThumbnailCache::Entry ThumbnailCache::load(const fs::path& movie) const {
    std::error_code ec;
    const auto bytes = fs::file_size(movie, ec);
    if (ec) return {};
    const auto modified = fs::last_write_time(movie, ec);
    if (ec) return {};
    // The count only goes into the name, where equal times must give equal text, so the epoch of
    // the file clock doesn't matter.
    const int64_t modifiedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    const fs::path cached = folder_ / fileName(movie, int64_t(bytes), modifiedNs);

    if (fs::exists(cached, ec)) {
        QImageReader reader(QString::fromStdString(cached.string()), "jpg");
        QImage image = reader.read();
        // A cached file that doesn't decode falls through to the code that makes a new one, which
        // is written over it under the same name.
        if (!image.isNull()) {
            Entry entry{image, std::nullopt};
            bool ok = false;
            const double seconds = image.text(durationKey).toDouble(&ok);
            // A missing or malformed text leaves `ok` false; the picture is then returned without
            // a duration.
            if (ok && seconds >= 0) entry.seconds = seconds;
            entry.image->setText(durationKey, {});
            // Its age counts from its last use, so pruning keeps what the
            // library still shows.
            fs::last_write_time(cached, fs::file_time_type::clock::now(), ec);
            if (ec) cacheLog.warning(cached.filename().string() + " not marked as used: " + ec.message());
            return entry;
        }
        cacheLog.warning(cached.filename().string() + " unreadable; making it again");
    }

    Entry entry;
    try {
        const MediaTime d = MediaAsset::open(movie).duration();
        if (d.isValid()) entry.seconds = d.seconds();
        // 300 units of 1/600 s, which is 0.5 s.
        QImage image = FrameGrabber::image(movie, MediaTime(300, 600), QSize(320, 200));
        if (!image.isNull()) entry.image = image.convertToFormat(QImage::Format_RGB32);
    } catch (const std::exception& e) {
        cacheLog.warning("no thumbnail for " + movie.filename().string() + ": " + e.what());
        return {};
    }
    // Without a picture nothing is stored, so the next load tries again; a duration that was found
    // is still returned.
    if (!entry.image) return entry;

    // Stored with its duration as a JPEG comment, so one file answers both.
    QImage stored = *entry.image;
    // 17 significant digits bring a double back exactly. The text is set on the copy, so the
    // returned picture doesn't carry it.
    if (entry.seconds) stored.setText(durationKey, QString::number(*entry.seconds, 'g', 17));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(85);
    if (!writer.write(stored)) {
        cacheLog.warning("couldn't encode the thumbnail of " + movie.filename().string());
        return entry;
    }
    // A failure to store costs only the cached file: the caller still gets the entry just made.
    try {
        fs::create_directories(folder_);
        AtomicFile::write(cached, std::string(data.constData(), std::size_t(data.size())));
        noteStored(data.size());
    } catch (const std::exception& e) {
        cacheLog.warning("couldn't keep the thumbnail of " + movie.filename().string() + ": " + e.what());
    }
    return entry;
}

void ThumbnailCache::noteStored(int64_t bytes) const {
    // += on the atomic returns the new total in one step, so bytes added by another thread aren't
    // lost. With the default limit of 64 MiB a prune is due at 8 MiB.
    const int64_t since = storedSincePrune_ += bytes;
    if (since < limits_.maxBytes / 8) return;
    storedSincePrune_ = 0;
    queue_->post([this] { prune(); });
}

void ThumbnailCache::prune() const {
    struct File {
        fs::path path;
        int64_t bytes = 0;
        fs::file_time_type used;
    };
    std::vector<File> entries;
    std::vector<fs::path> old;
    const auto oldest = fs::file_time_type::clock::now() - limits_.maxAge;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool entry = isEntryName(name);
        if (!entry && !isWorkFileName(name)) continue;
        std::error_code statError;
        const auto used = it->last_write_time(statError);
        const auto bytes = it->file_size(statError);
        if (statError) continue;  // gone meanwhile
        // Age applies to leftover work files too. A younger one may belong to a write still going
        // on, so it is left alone and not counted in the total.
        if (used < oldest)
            old.push_back(it->path());
        else if (entry)
            entries.push_back({it->path(), int64_t(bytes), used});
    }
    // The folder is created with the first stored entry, so its absence is normal.
    if (ec && ec != std::errc::no_such_file_or_directory) cacheLog.warning("not read: " + ec.message());

    // Least recently used last, so the newest are kept while the total fits.
    std::sort(entries.begin(), entries.end(), [](const File& a, const File& b) { return a.used > b.used; });
    int64_t total = 0;
    for (const File& f : entries) {
        total += f.bytes;
        // The total keeps growing past a file that didn't fit, so everything older goes as well:
        // with a limit of 64 and sizes 40, 30 and 10, the sums 40, 70 and 80 keep only the first.
        if (total > limits_.maxBytes) old.push_back(f.path);
    }
    int removed = 0;
    for (const fs::path& path : old) {
        std::error_code removing;
        // False without an error means that the file was already gone, which is neither counted
        // nor logged.
        if (fs::remove(path, removing))
            ++removed;
        else if (removing)
            cacheLog.warning(path.filename().string() + " not removed: " + removing.message());
    }
    if (removed > 0) cacheLog.info("pruned: " + std::to_string(removed) + " files removed");
}

void ThumbnailCache::request(fs::path movie, std::shared_ptr<const std::atomic<bool>> wanted,
                             std::function<void(Entry)> done) {
    queue_->post([this, movie = std::move(movie), wanted = std::move(wanted), done = std::move(done)]() mutable {
        // A null flag means that the result is always wanted.
        if (wanted && !wanted->load()) return;
        Entry entry = load(movie);
        MainThread::post([wanted, done = std::move(done), entry = std::move(entry)]() mutable {
            // Asked again because the flag may have changed while the entry was being loaded.
            if (wanted && !wanted->load()) return;
            done(std::move(entry));
        });
    });
}

}  // namespace kivo
