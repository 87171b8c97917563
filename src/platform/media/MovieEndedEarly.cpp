/*
 * Words the error for a movie that stops early, with the time it could be read to.
 */
#include "platform/media/MovieEndedEarly.h"

#include <cmath>
#include <cstdio>

namespace kivo {

std::string MovieEndedEarly::timeText(MediaTime t) {
    double seconds = t.isValid() ? t.seconds() : 0;
    // Infinity or NaN can't be converted to an integer, so they count as 0.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // The tiny addition keeps a product just under a whole tenth from losing it. 64.2 s gives 642
    // tenths: 1 minute, 4 seconds, 2 tenths.
    const auto tenths = int64_t(std::floor(seconds * 10 + 1e-6));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

MovieEndedEarly::MovieEndedEarly(const std::filesystem::path& movie, MediaTime stoppedAt)
    : MediaError("The movie \"" + movie.filename().string() + "\" couldn't be read past " + timeText(stoppedAt) +
                 ": the file is damaged or incomplete."),
      movie_(movie),
      stoppedAt_(stoppedAt) {}

}  // namespace kivo
