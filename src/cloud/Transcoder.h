#pragma once

#include <QSizeF>

#include <filesystem>
#include <functional>
#include <stop_token>

#include <qcoro/qcorotask.h>

#include "cloud/UploadProfile.h"

namespace kivo {

// Re-encodes a recording into the MP4 upload copy of a profile.
namespace Transcoder {

// The source size fitted into the profile's box, never enlarged, each side
// rounded down to an even number of at least 2. A size that is not positive
// is returned unchanged.
QSizeF outputSize(QSizeF source, UploadProfile profile);

// Called from the encoding thread.
using Progress = std::function<void(double fraction)>;

// The first video track as H.264 (High, B-frames, a key frame at least every
// 2 s) at outputSize and the profile's bit rate, every audio track mixed into
// one stereo 48 kHz AAC track at 128 kbit/s, the index before the media data.
// Times are kept as they are; the display turn is carried over. Written by
// MovieEncoder: the copy replaces an existing destination only once it is
// complete. Progress reports min(t / duration, 0.99) per frame, then 1 once
// the copy is in place.
//
// Throws RecorderError::writerFailed ("the recording has no video",
// "transcode failed", or the writer's own message), MediaError for a source
// that cannot be read, and UploadCancelled when `stop` was requested. A failed or stopped copy leaves no work file and
// an earlier destination as it was. Blocking; never the main thread.
void transcodeBlocking(const std::filesystem::path& source, const std::filesystem::path& destination,
                       UploadProfile profile, const Progress& progress, std::stop_token stop = {});

// The same on a thread of the long jobs' pool, resuming on the caller's.
QCoro::Task<void> transcode(std::filesystem::path source, std::filesystem::path destination, UploadProfile profile,
                            Progress progress, std::stop_token stop = {});

}  // namespace Transcoder
}  // namespace kivo
