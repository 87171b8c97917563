#pragma once

#include <QSizeF>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

#include <qcoro/qcorotask.h>

#include "platform/media/EncodeCancelled.h"
#include "platform/media/MovieWriter.h"

namespace kivo {

class Composition;
struct EditorComposition;

// Renders a built edit into an MP4 file: H.264 (High profile) or HEVC
// (tagged "hvc1") at an average bit rate, AAC stereo at 160 kbit/s, the index
// at the front. Frames come from a CompositionReader and are written by
// MovieEncoder; nothing survives a call.
namespace VideoEncoder {

using Codec = MovieWriter::VideoCodec;  // h264 or hevc
// A fraction 0…1, called from the encoder's thread, never two at once:
// min(frame time ÷ duration, 0.99) for every frame written, then 1 once the
// file is in place.
using Progress = std::function<void(double)>;

// Thrown when the stop token ended the render; no file was left behind.
using Cancelled = EncodeCancelled;

// Through MovieEncoder: a hidden work file beside the destination, renamed
// over it only once it is complete, so a failed or cancelled render leaves
// an earlier file at the destination as it was. The size is cut to
// whole pixels and then down to even sides (4:2:0 needs them). Throws
// Cancelled, MovieEndedEarly for a source cut short, or
// RecorderError::writerFailed with the reason.
// Runs on a thread of the long jobs' pool; resumes on the caller's thread.
QCoro::Task<> encode(EditorComposition edit, QSizeF size, int64_t bitrate, Codec codec, std::filesystem::path url,
                     Progress progress, std::stop_token stop = {});
// The same, blocking; for workers and queues only.
void encodeBlocking(const EditorComposition& edit, QSizeF size, int64_t bitrate, Codec codec,
                    const std::filesystem::path& url, const Progress& progress, std::stop_token stop = {});

// The default average bit rate: fps × width × height × 0.07 (× 0.65 for
// HEVC), cut to an integer, at least 1,500,000 bits per second.
int64_t bitrate(QSizeF size, int fps, Codec codec);

// Whole even pixels of a size: each side cut to an integer, then down to
// even, at least 2.
QSize outputSize(QSizeF size);

// Frame threads for each picture decoder of a render on `cores` cores. An
// edit that never plays its pictures faster than they were recorded needs
// each decoded once per output frame: one thread per eight cores keeps
// ahead of the encoder, where more would only add hand-offs (about a tenth
// more decoding work). A faster stretch needs its pictures that much faster.
int decoderThreads(const Composition& composition, int cores);

// Where a render to `url` goes until it is complete: hidden, in the
// destination's folder (so the final rename stays on one file system), with
// a new ID, keeping the extension that picks the container:
// ".<name>-<ID>.mp4".
std::filesystem::path workFile(const std::filesystem::path& url);

}  // namespace VideoEncoder
}  // namespace kivo
