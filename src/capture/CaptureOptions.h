#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QRectF>
#include <QSizeF>

namespace kivo {

// What one take captures besides the picture.
struct CaptureOptions {
    bool systemAudio = false;                 // the computer's sound, track "system"
    bool microphone = false;                  // track "mic"
    std::optional<std::string> microphoneID;  // none: the default input
    double maxLongSide = 1920;                // pixels; above 3840 counts as 3840
    // Part of the filter's content in its own top-left points; none: all.
    std::optional<QRectF> sourceRect;
    bool showsCursor = false;

    friend bool operator==(const CaptureOptions&, const CaptureOptions&) = default;
};

// The movie's pixel size and bit rate for a content size.
struct VideoSizing {
    int width = 0;
    int height = 0;
    int64_t bitRate = 0;  // bits per second

    static constexpr double kLongSideCap = 3840;
    static constexpr int64_t kMinimumBitRate = 6'000'000;

    // Points times scale, shrunk so the long side fits maxLongSide (capped),
    // each side cut to a whole even number of at least 2.
    static VideoSizing forContent(QSizeF points, double pixelsPerPoint, double maxLongSide);

    friend bool operator==(const VideoSizing&, const VideoSizing&) = default;
};

}  // namespace kivo
