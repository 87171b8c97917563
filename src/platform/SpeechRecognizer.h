#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace kivo {

// A failure of on-device recognition; what() is the sentence shown.
class SpeechError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Recognition ended early because its caller asked it to stop; nobody waits
// for the words any more, so this is never shown.
class SpeechStopped : public std::runtime_error {
public:
    SpeechStopped() : std::runtime_error("speech recognition stopped") {}
};

// On-device speech recognition of mono audio into timed words.
class SpeechRecognizer {
public:
    static constexpr int sampleRateHz = 16000;

    struct Word {
        double start = 0;  // seconds from the first sample
        double end = 0;
        std::string text;
        bool operator==(const Word&) const = default;
    };

    virtual ~SpeechRecognizer() = default;

    // Whether the speech model is installed.
    virtual bool available() const = 0;
    // The language of the model, such as "en-US".
    virtual std::string locale() const = 0;

    // Blocking, on any thread but the main one; each call is independent.
    // `samples` are 16 kHz mono floats in −1…1. Words in time order, without
    // fillers (silence, noise). Throws SpeechError when the model is missing
    // or cannot be loaded, SpeechStopped soon after `stop` is requested.
    virtual std::vector<Word> recognize(std::span<const float> samples, std::stop_token stop = {}) = 0;
};

// The recogniser of this platform (pocketsphinx with its US English model).
std::unique_ptr<SpeechRecognizer> makeSpeechRecognizer();

}  // namespace kivo
