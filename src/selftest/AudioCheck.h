#pragma once

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/MusicTrack.h"
#include "model/TimeSpan.h"

namespace kivo::SelfTest {

// "audio <folder>": speech detection, voice clean-up in two styles, captions
// and the music's ducking on the folder's Test.mp4 (a spoken recording with
// a pause) and song.m4a, measured with the recording's own level meter.
QCoro::Task<bool> audio(std::string folder);

// The power mean in dB of the 50 ms levels whose window starts within the
// range (both ends included); -100 when none does.
double averageLevel(const std::vector<double>& levels, TimeSpan range);

// The envelope's volume at a time: the first point at or after it decides,
// interpolated from the one before; before the first point its volume, after
// the last the last one's, and 0 without points.
double volumeAt(const std::vector<MusicTrack::Keyframe>& envelope, double time);

// Index of the first level above `floor`; 0 when none is.
int onsetIndex(const std::vector<double>& levels, double floor);

}  // namespace kivo::SelfTest
