#pragma once

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class QImage;

#include "model/MusicTrack.h"
#include "model/TimeSpan.h"

namespace kivo::SelfTest {

// "audio <folder>": speech detection, voice clean-up in two styles, captions,
// the music's ducking and an export mixing the voice with the looped music
// and burning in the captions, on the folder's Test.mp4 (a spoken recording
// with a pause) and song.m4a, measured with the recording's own level meter.
// Writes audio-out.mp4 and, with captions, caption-frame.png into the folder.
QCoro::Task<bool> audio(std::string folder);

// The power mean in dB of the 50 ms levels whose window starts within the
// range (both ends included); -100 when none does.
double averageLevel(const std::vector<double>& levels, TimeSpan range);

// The envelope's volume at a time: the first point at or after it decides,
// interpolated from the one before; before the first point its volume, after
// the last the last one's, and 0 without points.
double volumeAt(const std::vector<MusicTrack::Keyframe>& envelope, double time);

// Near-white samples (each sRGB component above 0.8) in the band where the
// burned-in caption sits on a 1152x720 frame: every third pixel of x 300-849,
// y 560-677 from the top; pixels outside the picture are skipped.
int brightSamples(const QImage& frame);

// Index of the first level above `floor`; 0 when none is.
int onsetIndex(const std::vector<double>& levels, double floor);

}  // namespace kivo::SelfTest
