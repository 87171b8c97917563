#pragma once

#include <filesystem>

#include "platform/SpeechRecognizer.h"

namespace kivo {

// pocketsphinx with Debian's US English model (pocketsphinx-en-us). Only the
// stretches louder than the background are decoded, in utterances of at most
// 20 s (cut at the quietest 10 ms within their last 5 s), so that long
// recordings stay fast, silence gives no words and word times stay exact.
class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    // The folder holding "en-us/" (acoustic model), "en-us.lm.bin" and
    // "cmudict-en-us.dict".
    explicit PocketSphinxRecognizer(std::filesystem::path modelFolder = defaultModelFolder());

    static std::filesystem::path defaultModelFolder();

    bool available() const override;
    std::string locale() const override { return "en-US"; }
    std::vector<Word> recognize(std::span<const float> samples, std::stop_token stop = {}) override;

    // "the(2)" → "the"; fillers such as "<sil>", "[NOISE]" or "++UH++" give
    // an empty text.
    static std::string cleanWord(const std::string& word);

private:
    std::filesystem::path modelFolder_;
};

}  // namespace kivo
