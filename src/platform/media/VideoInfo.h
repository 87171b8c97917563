#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kivo {

// The facts of a movie file that the editor, export and upload need first.
struct VideoInfo {
    double duration = 0;  // seconds, of the whole file
    int width = 0;        // displayed size of the first video track (turned by
    int height = 0;       // its display matrix); 0 without video
    int64_t bytes = 0;    // file size; 0 when unknown

    bool operator==(const VideoInfo&) const = default;

    // Reads the facts on a worker thread and resumes on the caller's (main)
    // thread. Throws MediaError for a missing or unreadable file.
    static QCoro::Task<VideoInfo> load(std::filesystem::path movie);
    // The same, blocking; for workers and queues only.
    static VideoInfo read(const std::filesystem::path& movie);

    // A JPEG (quality 82) of the frame at min(duration / 2, 1 s), upright and
    // fitted into 1280 x 1280, never enlarged; nothing on any failure. Made
    // on the pool of short work.
    static QCoro::Task<std::optional<QByteArray>> thumbnailJPEG(std::filesystem::path movie);
    static std::optional<QByteArray> makeThumbnailJPEG(const std::filesystem::path& movie);
};

}  // namespace kivo
