#include "platform/linux/SpeexNoiseSuppressor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/LibraryLoader.h"

// Every function of speexdsp called here: return type, name, parameters and
// the arguments passed on.
#define KIVO_SPEEX_FUNCTIONS(F)                                                                    \
    F(int, speex_preprocess_ctl, (SpeexPreprocessState * a, int b, void* c), (a, b, c))            \
    F(void, speex_preprocess_estimate_update, (SpeexPreprocessState * a, spx_int16_t * b), (a, b)) \
    F(int, speex_preprocess_run, (SpeexPreprocessState * a, spx_int16_t * b), (a, b))              \
    F(void, speex_preprocess_state_destroy, (SpeexPreprocessState * a), (a))                       \
    F(SpeexPreprocessState*, speex_preprocess_state_init, (int a, int b), (a, b))

namespace {
enum SpeexIndex { KIVO_SPEEX_FUNCTIONS(KIVO_LIBRARY_INDEX) };
}  // namespace

namespace kivo {

namespace {
// Opened when a voice is first cleaned up; a missing library is a
// LibraryMissing saying so.
LibraryLoader& speexLibrary() {
    static LibraryLoader* const library = new LibraryLoader(
        "noise suppression library", "kivo.speexlib", {"libspeexdsp.so.1"}, {KIVO_SPEEX_FUNCTIONS(KIVO_LIBRARY_NAME)});
    return *library;
}
}  // namespace

namespace {
// How far down noise is pushed: the voice's "isolate" is meant to leave only
// the speaker, and the wet/dry amount softens it.
constexpr int kSuppressDb = -45;
constexpr int kWarmUpFrames = 50;  // half a second
}  // namespace

std::unique_ptr<NoiseSuppressor> NoiseSuppressor::make(int sampleRate) {
    return std::make_unique<SpeexNoiseSuppressor>(sampleRate);
}

SpeexNoiseSuppressor::SpeexNoiseSuppressor(int sampleRate) : frameSize_(std::max(1, sampleRate / 100)) {
    state_ = speex_preprocess_state_init(frameSize_, sampleRate);
    if (!state_) throw std::bad_alloc();
    int on = 1, off = 0, level = kSuppressDb;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &level);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    frame_.resize(size_t(frameSize_));
    // One frame of silence first, so that every call can hand back as many
    // samples as it was given.
    pendingOut_.assign(size_t(frameSize_), 0.0f);
}

SpeexNoiseSuppressor::~SpeexNoiseSuppressor() {
    speex_preprocess_state_destroy(state_);
}

int64_t SpeexNoiseSuppressor::latency() const {
    // The gathering frame, and speex's own overlap of one frame.
    return 2 * int64_t(frameSize_);
}

namespace {
void toShorts(const float* in, int count, spx_int16_t* out) {
    for (int k = 0; k < count; ++k) out[k] = spx_int16_t(std::lround(std::clamp(in[k], -1.0f, 1.0f) * 32767.0f));
}
}  // namespace

void SpeexNoiseSuppressor::learn(const float* samples, int64_t count) {
    size_t room = size_t(std::max(0, frameSize_ * kWarmUpFrames - int(warmUp_.size())));
    warmUp_.insert(warmUp_.end(), samples, samples + std::min(room, size_t(count)));
    for (int64_t i = 0; i < count; ++i) {
        pendingLearn_.push_back(samples[i]);
        if (int(pendingLearn_.size()) < frameSize_) continue;
        toShorts(pendingLearn_.data(), frameSize_, frame_.data());
        speex_preprocess_estimate_update(state_, frame_.data());
        pendingLearn_.clear();
    }
}

void SpeexNoiseSuppressor::process(float* samples, int64_t count) {
    // Its gains settle over the first frames even with the noise known:
    // let them settle on the start of the signal, and throw that away.
    for (size_t at = 0; at + size_t(frameSize_) <= warmUp_.size(); at += size_t(frameSize_)) {
        toShorts(warmUp_.data() + at, frameSize_, frame_.data());
        speex_preprocess_run(state_, frame_.data());
    }
    warmUp_.clear();
    for (int64_t i = 0; i < count; ++i) {
        pendingIn_.push_back(samples[i]);
        if (int(pendingIn_.size()) < frameSize_) continue;
        toShorts(pendingIn_.data(), frameSize_, frame_.data());
        speex_preprocess_run(state_, frame_.data());
        for (int k = 0; k < frameSize_; ++k) pendingOut_.push_back(float(frame_[size_t(k)]) / 32768.0f);
        pendingIn_.clear();
    }
    for (int64_t i = 0; i < count; ++i) {
        samples[i] = pendingOut_.front();
        pendingOut_.pop_front();
    }
}

}  // namespace kivo

#define KIVO_LIBRARY_LOADER kivo::speexLibrary()
KIVO_LIBRARY_FORWARDERS(KIVO_SPEEX_FUNCTIONS)
#undef KIVO_LIBRARY_LOADER
