#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/media/AudioMix.h"
#include "platform/media/Composition.h"
#include "platform/media/VideoComposition.h"

namespace kivo {

struct EditProject;
struct EventLog;
class RenderSettings;

// One built edit, ready to play or render: the cut and re-timed tracks, the
// picture drawn by the editor's compositor, and the volumes of every audio
// track. A value; the compositor inside is shared by its copies.
struct EditorComposition {
    Composition composition;
    VideoComposition videoComposition;
    AudioMix audioMix;
};

}  // namespace kivo
