#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

class SerialQueue;

// The pictures and durations the library's cards show, kept on disk so that
// a large library opens fast. An entry is keyed by the movie's path, size and
// modification time, so a trimmed or replaced file gets a fresh one. The
// reads run on the cache's own queue ("kivo.thumbnails"), one at a time.
//
// Entries of renamed, trimmed or deleted movies are never asked for again, so
// the folder is kept within bounds: entries unused for `maxAge` go, then the
// least recently used ones until it holds at most `maxBytes`. Pruning runs on
// the queue when the cache is made and again after every `maxBytes / 8`
// bytes it stores.
class ThumbnailCache {
public:
    struct Entry {
        std::optional<QImage> image;    // a frame at 0.5 s within 320 x 200
        std::optional<double> seconds;  // the movie's duration
    };

    struct Limits {
        int64_t maxBytes = 64 * 1024 * 1024;
        std::chrono::hours maxAge{24 * 60};
    };

    explicit ThumbnailCache(std::filesystem::path folder);
    ThumbnailCache(std::filesystem::path folder, Limits limits);
    ~ThumbnailCache();

    // Main thread. Reads (or makes) the entry on the queue and hands it to
    // `done` on the main thread. A request whose `wanted` flag is false by
    // the time its turn comes does no work and calls nothing, so a card that
    // scrolled away costs nothing.
    void request(std::filesystem::path movie, std::shared_ptr<const std::atomic<bool>> wanted,
                 std::function<void(Entry)> done);

    // Blocking, any thread: the entry from the cache (marked as used now), or
    // made and stored. A movie that can't be read gives an empty entry
    // (logged), never stored.
    Entry load(const std::filesystem::path& movie) const;

    // Blocking, any thread but the main one: brings the folder within the
    // limits. Only the cache's own files are touched; failures are logged.
    void prune() const;

    // The cache file's name for a movie's identity: hex of a hash over path,
    // size and modification time, with ".jpg".
    static std::string fileName(const std::filesystem::path& movie, int64_t bytes, int64_t modifiedNs);

    const std::filesystem::path& folder() const { return folder_; }

private:
    void noteStored(int64_t bytes) const;

    std::filesystem::path folder_;
    Limits limits_;
    // Bytes stored since the last prune was asked for; any thread.
    mutable std::atomic<int64_t> storedSincePrune_{0};
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace kivo
