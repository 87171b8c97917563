#pragma once

#include "render/OnDeviceSpeech.h"

namespace kivo {

// The captions' words of an editor session, recognised on this computer.
class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;

    virtual bool speechAvailable() = 0;
    // Worker: the recording's words.
    virtual OnDeviceSpeech::Transcript transcribe() = 0;
};

}  // namespace kivo
