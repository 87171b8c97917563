#include "library/ThumbnailCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"

namespace fs = std::filesystem;

namespace kivo {

namespace {
constexpr const char* durationKey = "kivo-duration";
}

ThumbnailCache::ThumbnailCache(fs::path folder)
    : folder_(std::move(folder)), queue_(std::make_unique<SerialQueue>("kivo.thumbnails")) {}

ThumbnailCache::~ThumbnailCache() = default;

std::string ThumbnailCache::fileName(const fs::path& movie, int64_t bytes, int64_t modifiedNs) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::fromStdString(movie.lexically_normal().string()));
    hash.addData(QByteArray::fromStdString("\n" + std::to_string(bytes) + "\n" + std::to_string(modifiedNs)));
    return hash.result().toHex().toStdString() + ".jpg";
}

ThumbnailCache::Entry ThumbnailCache::load(const fs::path& movie) const {
    std::error_code ec;
    const auto bytes = fs::file_size(movie, ec);
    if (ec) return {};
    const auto modified = fs::last_write_time(movie, ec);
    if (ec) return {};
    const int64_t modifiedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    const fs::path cached = folder_ / fileName(movie, int64_t(bytes), modifiedNs);

    if (fs::exists(cached, ec)) {
        QImageReader reader(QString::fromStdString(cached.string()), "jpg");
        QImage image = reader.read();
        if (!image.isNull()) {
            Entry entry{image, std::nullopt};
            bool ok = false;
            const double seconds = image.text(durationKey).toDouble(&ok);
            if (ok && seconds >= 0) entry.seconds = seconds;
            entry.image->setText(durationKey, {});
            return entry;
        }
        Log::write("unreadable thumbnail " + cached.filename().string() + "; making it again");
    }

    Entry entry;
    try {
        const MediaTime d = MediaAsset::open(movie).duration();
        if (d.isValid()) entry.seconds = d.seconds();
        QImage image = FrameGrabber::image(movie, MediaTime(300, 600), QSize(320, 200));
        if (!image.isNull()) entry.image = image.convertToFormat(QImage::Format_RGB32);
    } catch (const std::exception& e) {
        Log::write("no thumbnail for " + movie.filename().string() + ": " + e.what());
        return {};
    }
    if (!entry.image) return entry;

    // Stored with its duration as a JPEG comment, so one file answers both.
    QImage stored = *entry.image;
    if (entry.seconds) stored.setText(durationKey, QString::number(*entry.seconds, 'g', 17));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(85);
    if (!writer.write(stored)) {
        Log::write("couldn't encode the thumbnail of " + movie.filename().string());
        return entry;
    }
    try {
        fs::create_directories(folder_);
        AtomicFile::write(cached, std::string(data.constData(), std::size_t(data.size())));
    } catch (const std::exception& e) {
        Log::write("couldn't keep the thumbnail of " + movie.filename().string() + ": " + e.what());
    }
    return entry;
}

void ThumbnailCache::request(fs::path movie, std::shared_ptr<const std::atomic<bool>> wanted,
                             std::function<void(Entry)> done) {
    queue_->post([this, movie = std::move(movie), wanted = std::move(wanted), done = std::move(done)]() mutable {
        if (wanted && !wanted->load()) return;
        Entry entry = load(movie);
        MainThread::post([wanted, done = std::move(done), entry = std::move(entry)]() mutable {
            if (wanted && !wanted->load()) return;
            done(std::move(entry));
        });
    });
}

}  // namespace kivo
