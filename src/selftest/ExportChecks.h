#pragma once

#include <filesystem>
#include <optional>

#include <qcoro/qcorotask.h>

#include "model/EditProject.h"
#include "model/EventLog.h"

namespace kivo::SelfTest {

// "export": an edit of the movie (the synthetic log's zooms, output 4–6 s
// cut, the clip under output 10 s at double speed) rendered at 1920 x 1080,
// 60 fps, H.264 through the production composition and encoder; checks the
// size, length, frame rate and audio of the result.
QCoro::Task<bool> exportTest(std::filesystem::path source, std::filesystem::path output);

// "mixaudio": every audio track of the movie mixed into one file; checks
// that more than 2.5 s came out.
QCoro::Task<bool> mixAudio(std::filesystem::path input, std::filesystem::path output);

// The export group's edit of a source of `duration` seconds with `log`.
EditProject exportEdit(double duration, const EventLog& log);
// Output seconds of a project: the sum of (end − start) / speed.
double expectedDuration(const EditProject& project);

// The progress step to print for a fraction (whole per cent, down to a
// multiple of 25), or nothing when it equals `last`; `last` then holds it.
std::optional<int> progressStep(double fraction, int& last);

}  // namespace kivo::SelfTest
