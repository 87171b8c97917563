#pragma once

#include <filesystem>

#include <qcoro/qcorotask.h>

namespace kivo {

// The hidden work movie a take writes and its one way into the library: a
// copy into the final MP4 through a hidden export target
// ".finalizing-<UUID>.mp4" beside it. The recorder's stop and the recovery
// of killed takes share it.
namespace WorkMovie {

// The hidden work movie for a final file: ".<name>.recording.mov".
std::filesystem::path pathFor(const std::filesystem::path& final);

// Turns a work movie into the final MP4. Never replaces an existing file: a
// final name that is taken fails, the error naming it and the kept movie.
// Throws the failed step's error; when the export fails the work movie is
// kept, as it is with `keepWork` (recovery: a later version may try again),
// else under the final name with extension "mov". Runs on a queue
// "kivo.finalize" of its own.
QCoro::Task<void> finalize(std::filesystem::path work, std::filesystem::path final, bool keepWork = false);
// The same, blocking: for worker threads only.
void finalizeNow(const std::filesystem::path& work, const std::filesystem::path& final, bool keepWork = false);

// True when `final` already is what finalising `work` makes: the same samples
// track by track (a finalisation cut off after the final movie was in place
// and before the work movie was removed). Reads both files through: worker
// threads only.
bool isFinishedAs(const std::filesystem::path& work, const std::filesystem::path& final);

// True when finalising `work` would find nothing to copy: it opens as a
// movie, and has no video or audio track or no sample in them. Reads up to
// its first sample: worker threads only.
bool holdsNoSamples(const std::filesystem::path& work);

// True for the name of an export target: ".finalizing-<UUID>.mp4".
bool isExportTargetName(const std::string& fileName);
// Removes an export target that no running finalisation (of any process)
// holds: one left by a process killed while it finalised. True when removed.
// Any other file is never touched.
bool removeAbandonedTarget(const std::filesystem::path& target);

}  // namespace WorkMovie
}  // namespace kivo
