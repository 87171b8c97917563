#pragma once

#include <filesystem>
#include <optional>

#include "platform/MediaTime.h"

namespace kivo {

// Copies the compressed tracks of a movie into another file without
// re-encoding (the container follows the destination's extension; MP4 gets
// its index at the front). Reads a fragmented work movie cut off by a crash
// up to its last complete fragment.
namespace Remuxer {

// Blocking; never on the main thread. With a range, the copy starts at the key
// frame before the range and an edit list hides what lies before its start,
// so the result plays exactly the range. Throws MediaError; a partly written
// destination is removed.
void remux(const std::filesystem::path& source, const std::filesystem::path& destination,
           std::optional<TimeRange> range = std::nullopt);

// True when `copy` holds the compressed samples that a remux of `source`
// without a range writes, track by track and in order (their times may
// differ): `copy` is such a remux. Reads both files through; never on the
// main thread. False when either can't be read.
bool isCopyOf(const std::filesystem::path& copy, const std::filesystem::path& source);

// True when `source` opens as a movie and a remux of it without a range
// would copy no sample (it has no video or audio track, or they hold none):
// the remux would fail for want of frames. False when it can't be opened.
// Reads up to the first such sample; never on the main thread.
bool copiesNothing(const std::filesystem::path& source);

}  // namespace Remuxer
}  // namespace kivo
