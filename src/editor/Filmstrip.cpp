/*
 * Picks evenly spread times over a recording, grabs a small image at each, and finds the image
 * closest to a given moment. The list from times() is what make() expects, and the thumbnails
 * make() returns are what nearest() searches. No state is kept between calls.
 */
#include "editor/Filmstrip.h"

#include <cmath>
#include <string>

#include "platform/LowPriority.h"
#include "platform/ScopedLog.h"
#include "platform/media/FrameGrabber.h"

namespace kivo::Filmstrip {

namespace {
constexpr LogScope filmstripLog("editor");
}  // namespace

std::vector<double> times(double duration) {
    if (!std::isfinite(duration) || !(duration > 0)) return {};
    double count = std::trunc(duration / 1.5);
    // Clamped while still a double, since a huge duration would not fit an int. A duration of 10
    // gives 6 images, the first at 0.5 * 10 / 6 = 0.83 s.
    int n = int(std::clamp(count, 2.0, 80.0));
    std::vector<double> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) out.push_back((i + 0.5) * duration / n);
    return out;
}

std::optional<std::size_t> nearest(const std::vector<Thumbnail>& thumbnails, double t) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < thumbnails.size(); ++i)
        if (!best || std::abs(thumbnails[i].time - t) < std::abs(thumbnails[*best].time - t)) best = i;
    return best;
}

Made make(const std::filesystem::path& recording, const std::vector<double>& times) {
    Made made;
    if (times.empty()) return made;
    // The lambda fills made by reference, so this call must not return before the work has ended.
    LowPriority::run("kivo.filmstrip", [&] {
        std::size_t failed = 0;
        std::string firstError;
        try {
            // One grabber for the whole strip: it reads on from one image to
            // the next when that is cheaper than a jump.
            FrameGrabber grabber(recording, QSize(maxWidth, maxHeight), MediaTime::fromSeconds(toleranceSeconds, 600));
            for (double t : times) {
                try {
                    QImage image = grabber.grab(MediaTime::fromSeconds(t, 600));
                    if (!image.isNull()) made.thumbnails.push_back({t, std::move(image)});
                } catch (const std::exception& e) {
                    // One bad frame doesn't end the strip; only the first reason is kept for the
                    // single warning below.
                    if (failed++ == 0) firstError = e.what();
                }
            }
            made.framesDecoded = grabber.framesDecoded();
        } catch (const std::exception& e) {
            // An error outside the single grabs, such as a recording that won't open, counts every
            // time as failed.
            failed = times.size();
            firstError = e.what();
        }
        if (failed > 0)
            filmstripLog.warning(std::to_string(failed) + " of " + std::to_string(times.size()) +
                                 " filmstrip frames left out: " + firstError);
    });
    return made;
}

}  // namespace kivo::Filmstrip
