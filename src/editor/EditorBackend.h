#pragma once

#include "editor/ExportBackend.h"
#include "editor/PreviewBackend.h"
#include "editor/SpeechBackend.h"
#include "editor/VoiceBackend.h"

namespace kivo {

// The heavy work of one editor session as one object that gives its four
// faces: the preview, voice clean-up, transcription and the export render.
// One per session; the session hands each of its jobs (which may outlive the
// session) only the face it uses.
class EditorBackend : public PreviewBackend, public VoiceBackend, public SpeechBackend, public ExportBackend {};

}  // namespace kivo
