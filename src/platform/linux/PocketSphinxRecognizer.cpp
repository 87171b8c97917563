#include "platform/linux/PocketSphinxRecognizer.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/LibraryLoader.h"
#include "platform/ScopedLog.h"
#include "platform/UserText.h"

// Every function of the speech libraries called here but cmd_ln_init: return
// type, name, parameters and the arguments passed on. cmd_ln_init, variadic,
// is called through its address, last in the table.
#define KIVO_SPHINX_FUNCTIONS(F)                                                                          \
    F(int, cmd_ln_free_r, (cmd_ln_t * a), (a))                                                            \
    F(int, ps_add_word, (ps_decoder_t * a, const char* b, const char* c, int d), (a, b, c, d))            \
    F(const arg_t*, ps_args, (), ())                                                                      \
    F(int, ps_end_utt, (ps_decoder_t * a), (a))                                                           \
    F(int, ps_free, (ps_decoder_t * a), (a))                                                              \
    F(ps_decoder_t*, ps_init, (cmd_ln_t * a), (a))                                                        \
    F(int, ps_process_raw, (ps_decoder_t * a, const int16_t* b, size_t c, int d, int e), (a, b, c, d, e)) \
    F(void, ps_seg_frames, (ps_seg_t * a, int* b, int* c), (a, b, c))                                     \
    F(ps_seg_t*, ps_seg_iter, (ps_decoder_t * a), (a))                                                    \
    F(ps_seg_t*, ps_seg_next, (ps_seg_t * a), (a))                                                        \
    F(const char*, ps_seg_word, (ps_seg_t * a), (a))                                                      \
    F(int, ps_start_utt, (ps_decoder_t * a), (a))

namespace {
enum SphinxIndex { KIVO_SPHINX_FUNCTIONS(KIVO_LIBRARY_INDEX) cmd_ln_initIndex };
}  // namespace

namespace kivo {

namespace {

[[noreturn]] void failSpeech(const std::string& sentence) {
    throw SpeechError(sentence);
}

// pocketsphinx and sphinxbase (with the numeric libraries they pull in),
// opened when speech is first recognised rather than at every launch.
LibraryLoader& sphinxLibraries() {
    static LibraryLoader* const libraries = new LibraryLoader(
        "speech recognition libraries", "kivo.speechlib", {"libsphinxbase.so.3", "libpocketsphinx.so.3"},
        {KIVO_SPHINX_FUNCTIONS(KIVO_LIBRARY_NAME) "cmd_ln_init"}, failSpeech);
    return *libraries;
}

}  // namespace

namespace {
constexpr LogScope speechLog("speech");
}  // namespace

namespace {

constexpr int framesPerSecond = 100;  // pocketsphinx's default frame rate
constexpr std::size_t samplesPerFrame = SpeechRecognizer::sampleRateHz / framesPerSecond;
constexpr std::size_t maxUtterance = 20 * SpeechRecognizer::sampleRateHz;
constexpr std::size_t cutWindow = 5 * SpeechRecognizer::sampleRateHz;

struct DecoderFree {
    void operator()(ps_decoder_t* d) const { ps_free(d); }
};
struct ConfigFree {
    void operator()(cmd_ln_t* c) const { cmd_ln_free_r(c); }
};

struct Span {
    std::size_t from, to;  // samples
};

// Stretches that stand out from the background (the 15th percentile of the
// 10 ms levels plus 10 dB, at least −50 dBFS), bridged over pauses up to
// 0.5 s and padded by 0.25 s. Silence never reaches the decoder, which would
// otherwise hear words in it.
std::vector<Span> voicedSpans(std::span<const float> samples) {
    std::size_t frames = samples.size() / samplesPerFrame;
    std::vector<double> levels(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (std::size_t i = f * samplesPerFrame; i < (f + 1) * samplesPerFrame; ++i)
            sum += double(samples[i]) * samples[i];
        levels[f] = 10 * std::log10(sum / samplesPerFrame + 1e-12);
    }
    if (levels.empty()) return {};
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(frames * 15 / 100), sorted.end());
    double threshold = std::max(sorted[frames * 15 / 100] + 10, -50.0);

    constexpr std::size_t bridge = 50, pad = 25;
    std::vector<Span> spans;
    for (std::size_t f = 0; f < frames; ++f) {
        if (!(levels[f] > threshold)) continue;
        std::size_t from = f > pad ? f - pad : 0;
        std::size_t to = std::min(frames, f + 1 + pad);
        if (!spans.empty() && from <= spans.back().to + bridge)
            spans.back().to = to;
        else
            spans.push_back({from, to});
    }
    for (auto& s : spans) {
        s.from *= samplesPerFrame;
        s.to = std::min(samples.size(), s.to * samplesPerFrame);
    }
    return spans;
}

// Where to end an utterance that starts at `from` inside a span ending at
// `to`: the span's end when it is near, else the middle of the quietest
// 10 ms in the last 5 s of the longest allowed utterance.
std::size_t utteranceEnd(std::span<const float> samples, std::size_t from, std::size_t to) {
    if (to - from <= maxUtterance) return to;
    std::size_t windowEnd = from + maxUtterance;
    std::size_t best = windowEnd;
    double bestEnergy = INFINITY;
    for (std::size_t f = windowEnd - cutWindow; f + samplesPerFrame <= windowEnd; f += samplesPerFrame) {
        double energy = 0;
        for (std::size_t i = f; i < f + samplesPerFrame; ++i) energy += double(samples[i]) * samples[i];
        if (energy < bestEnergy) {
            bestEnergy = energy;
            best = f + samplesPerFrame / 2;
        }
    }
    return best;
}

}  // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(std::filesystem::path modelFolder)
    : modelFolder_(std::move(modelFolder)) {}

std::filesystem::path PocketSphinxRecognizer::defaultModelFolder() {
    return "/usr/share/pocketsphinx/model/en-us";
}

bool PocketSphinxRecognizer::available() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(modelFolder_ / "en-us" / "mdef", ec) &&
           std::filesystem::is_regular_file(modelFolder_ / "en-us.lm.bin", ec) &&
           std::filesystem::is_regular_file(modelFolder_ / "cmudict-en-us.dict", ec);
}

std::string PocketSphinxRecognizer::cleanWord(const std::string& word) {
    if (word.empty() || word.front() == '<' || word.front() == '[' || word.starts_with("++")) return {};
    std::string out = word;
    auto paren = out.find('(');
    if (paren != std::string::npos && paren > 0 && out.back() == ')') out.erase(paren);
    return out;
}

std::vector<SpeechRecognizer::Word> PocketSphinxRecognizer::recognize(std::span<const float> samples,
                                                                      std::stop_token stop) {
    if (stop.stop_requested()) throw SpeechStopped();
    if (!available()) throw SpeechError(std::string(UserText::speechModelMissing));
    std::string hmm = (modelFolder_ / "en-us").string();
    std::string lm = (modelFolder_ / "en-us.lm.bin").string();
    std::string dict = (modelFolder_ / "cmudict-en-us.dict").string();
    // Silence is kept so that frame numbers stay sample-exact; the
    // utterances are cut here instead.
    const auto cmdLnInit = reinterpret_cast<decltype(&::cmd_ln_init)>(sphinxLibraries().entries()[cmd_ln_initIndex]);
    std::unique_ptr<cmd_ln_t, ConfigFree> config(cmdLnInit(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm",
                                                           lm.c_str(), "-dict", dict.c_str(), "-logfn", "/dev/null",
                                                           "-remove_silence", "no", nullptr));
    if (!config) throw SpeechError(std::string(UserText::speechModelMissing));
    std::unique_ptr<ps_decoder_t, DecoderFree> decoder(ps_init(config.get()));
    if (!decoder) {
        speechLog.error("pocketsphinx could not load the model in " + modelFolder_.string());
        throw SpeechError(std::string(UserText::speechModelMissing));
    }

    // The product's own name is not in the dictionary; teach it as a hint.
    // Without it recognition still works, so a failure is only logged.
    if (ps_add_word(decoder.get(), "kivo", "K IY V OW", TRUE) < 0) speechLog.warning("could not add \"kivo\"");

    std::vector<Word> words;
    std::vector<int16_t> pcm;
    for (const Span& span : voicedSpans(samples)) {
        for (std::size_t from = span.from; from < span.to;) {
            // Between utterances: one utterance decodes in well under a second.
            if (stop.stop_requested()) throw SpeechStopped();
            std::size_t to = utteranceEnd(samples, from, span.to);
            pcm.resize(to - from);
            for (std::size_t i = from; i < to; ++i)
                pcm[i - from] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
            if (ps_start_utt(decoder.get()) < 0) throw SpeechError("Speech recognition could not start.");
            ps_process_raw(decoder.get(), pcm.data(), pcm.size(), FALSE, TRUE);
            ps_end_utt(decoder.get());
            double offset = double(from) / sampleRateHz;
            for (ps_seg_t* seg = ps_seg_iter(decoder.get()); seg; seg = ps_seg_next(seg)) {
                const char* raw = ps_seg_word(seg);
                std::string text = cleanWord(raw ? raw : "");
                if (text.empty()) continue;
                int startFrame = 0, endFrame = 0;
                ps_seg_frames(seg, &startFrame, &endFrame);
                words.push_back({offset + double(startFrame) / framesPerSecond,
                                 offset + double(endFrame + 1) / framesPerSecond, text});
            }
            from = to;
        }
    }
    return words;
}

std::unique_ptr<SpeechRecognizer> makeSpeechRecognizer() {
    return std::make_unique<PocketSphinxRecognizer>();
}

}  // namespace kivo

#define KIVO_LIBRARY_LOADER kivo::sphinxLibraries()
KIVO_LIBRARY_FORWARDERS(KIVO_SPHINX_FUNCTIONS)
#undef KIVO_LIBRARY_LOADER
