/*
 * Turns a movie's sound into timed words in steps that hand on their results: the audio is mixed
 * into a temporary file, that file is read whole and reduced to one channel at a third of the
 * rate, and the samples go to the recogniser. The blocking path tests for a stop between these
 * steps, and the temporary file is deleted when its owner leaves scope. The awaitable entry runs
 * the same path on a worker queue and passes no stop token, so such a run is not cancelled from
 * here.
 */
#include "render/OnDeviceSpeech.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <system_error>

#include "platform/SerialQueue.h"
#include "platform/SpeechRecognizer.h"
#include "platform/Uuid.h"
#include "platform/media/AudioMixdown.h"
#include "platform/media/TrackReader.h"

namespace kivo::OnDeviceSpeech {

namespace {

constexpr int decimation = 3;  // 48 kHz → 16 kHz
// Odd, so the kernel has a middle tap (index 31) and the filtered sound is not shifted in time.
constexpr int taps = 63;

// Windowed-sinc low pass at 7.2 kHz (below the new Nyquist of 8 kHz).
const std::array<float, taps>& lowPass() {
    // Built on the first call; initialisation of a local static is thread-safe, so transcriptions
    // running at once can share it.
    static const std::array<float, taps> kernel = [] {
        std::array<float, taps> k{};
        const double cutoff = 7200.0 / 48000.0;
        double sum = 0;
        for (int i = 0; i < taps; ++i) {
            double n = i - (taps - 1) / 2.0;
            // The middle tap (i = 31, n = 0) would be 0 / 0; the limit there is 2 * cutoff = 0.3.
            double sinc = n == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * n) / (std::numbers::pi * n);
            double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (taps - 1));
            k[std::size_t(i)] = float(sinc * window);
            sum += sinc * window;
        }
        // Dividing by the sum makes the taps add up to 1, so a steady level passes unchanged.
        for (auto& v : k) v = float(v / sum);
        return k;
    }();
    return kernel;
}

// Removes the temporary file however the transcription ends.
struct TemporaryFile {
    std::filesystem::path path;
    ~TemporaryFile() {
        // The overload with an error code does not throw; an exception leaving a destructor during
        // unwinding would end the program.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

}  // namespace

bool available() {
    return makeSpeechRecognizer()->available();
}

std::vector<float> downmix48kTo16k(std::span<const float> interleaved, int channels) {
    if (channels <= 0) return {};
    // Whole division drops an incomplete last frame: 7 stereo samples give 3 frames.
    std::size_t frames = interleaved.size() / std::size_t(channels);
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += interleaved[f * std::size_t(channels) + std::size_t(c)];
        mono[f] = sum / float(channels);
    }
    const auto& k = lowPass();
    std::vector<float> out;
    out.reserve(frames / decimation + 1);
    const std::ptrdiff_t half = (taps - 1) / 2;
    // The filter is worked out only at the frames that are kept: 7 input frames give outputs
    // centred on 0, 3 and 6.
    for (std::size_t f = 0; f < frames; f += decimation) {
        float acc = 0;
        for (std::ptrdiff_t i = 0; i < taps; ++i) {
            // Signed, because the window reaches before the start: f = 0, i = 0 gives -31.
            // Positions outside the recording count as silence.
            std::ptrdiff_t s = std::ptrdiff_t(f) + i - half;
            if (s >= 0 && s < std::ptrdiff_t(frames)) acc += k[std::size_t(i)] * mono[std::size_t(s)];
        }
        out.push_back(acc);
    }
    return out;
}

std::vector<float> readMono16k(const std::filesystem::path& audio, std::stop_token stop) {
    TrackReader reader = TrackReader::firstOfKind(audio, MediaTrack::Kind::audio);
    std::vector<float> interleaved;
    int channels = 2;
    while (auto buffer = reader.nextAudio()) {
        if (stop.stop_requested()) throw SpeechStopped();
        channels = buffer->channels;
        interleaved.insert(interleaved.end(), buffer->samples.begin(), buffer->samples.end());
    }
    return downmix48kTo16k(interleaved, channels);
}

std::filesystem::path extractAudio(const std::filesystem::path& movie) {
    auto destination = std::filesystem::temp_directory_path() / (Uuid::make() + ".m4a");
    AudioMixdown::mixAudioBlocking(movie, destination);
    return destination;
}

Transcript transcribeBlocking(const std::filesystem::path& movie, SpeechRecognizer& recognizer, std::stop_token stop) {
    if (stop.stop_requested()) throw SpeechStopped();
    TemporaryFile audio{extractAudio(movie)};
    if (stop.stop_requested()) throw SpeechStopped();
    auto samples = readMono16k(audio.path, stop);
    if (stop.stop_requested()) throw SpeechStopped();
    Transcript result;
    for (auto& word : recognizer.recognize(samples, stop)) {
        // An empty word adds neither text nor a blank, but keeps its entry in the word list.
        if (!word.text.empty()) {
            if (!result.text.empty()) result.text += ' ';
            result.text += word.text;
        }
        // Moves the text away, so this must come after it was appended above.
        result.words.push_back({word.start, word.end, std::move(word.text)});
    }
    return result;
}

QCoro::Task<Transcript> transcribe(std::filesystem::path movie) {
    // Lives in the coroutine's frame, so the queue outlasts the suspension below.
    auto worker = std::make_unique<SerialQueue>("kivo.transcribe");
    std::string file = movie.string();
    // A named awaiter: GCC 12 destroys a temporary one twice.
    auto job = worker->run([file] {
        auto recognizer = makeSpeechRecognizer();
        return transcribeBlocking(file, *recognizer);
    });
    Transcript result = co_await job;
    co_return result;
}

}  // namespace kivo::OnDeviceSpeech
