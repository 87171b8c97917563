#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "model/Cue.h"

namespace kivo {

class SpeechRecognizer;

// The speech of a recording as text and timed words, recognised on this
// computer. Keeps no state between calls; two transcriptions may run at once.
namespace OnDeviceSpeech {

struct Transcript {
    std::string text;        // the words joined by single blanks
    std::vector<Cue> words;  // in the recogniser's order
    bool operator==(const Transcript&) const = default;
};

// Whether the speech model is installed (callers offer captions only then).
bool available();

// Main thread: runs transcribeBlocking with the platform's recogniser on a
// worker of its own and resumes on the main thread. Failures as there.
QCoro::Task<Transcript> transcribe(std::filesystem::path movie);

// Blocking; never on the main thread. Mixes the movie's audio into a
// temporary .m4a (removed afterwards, whatever happens), reads it as 16 kHz
// mono and recognises it. Throws the mix-down's RecorderError unchanged
// ("the recording has no audio"), MediaError when the mix cannot be read and
// SpeechError from the recogniser (such as a missing model). Once `stop` is
// requested it throws SpeechStopped at the next step (after the mix-down,
// during the read, between the recogniser's utterances).
Transcript transcribeBlocking(const std::filesystem::path& movie, SpeechRecognizer& recognizer,
                              std::stop_token stop = {});

// A new "<UUID>.m4a" in the temporary folder holding every audio track of
// the movie mixed together. Throws as the mix-down does.
std::filesystem::path extractAudio(const std::filesystem::path& movie);

// Reads an audio file as mono at 16 kHz (the recogniser's rate); throws
// SpeechStopped once `stop` is requested.
std::vector<float> readMono16k(const std::filesystem::path& audio, std::stop_token stop = {});

// Interleaved 48 kHz audio of `channels` channels → mono 16 kHz, low-passed
// before decimation.
std::vector<float> downmix48kTo16k(std::span<const float> interleaved, int channels);

}  // namespace OnDeviceSpeech
}  // namespace kivo
