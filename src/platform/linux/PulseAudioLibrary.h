#pragma once

#include "platform/LibraryLoader.h"

namespace kivo::PulseAudioLibrary {

// libpulse and libpulse-simple, opened when first needed: the sound server's
// functions this folder calls forward through its table. A missing library is
// a CaptureError saying so, for that call and every later one.
LibraryLoader& loader();

}  // namespace kivo::PulseAudioLibrary
