/*
 * Runs transcription on movies that espeak-ng, sox and ffmpeg build on the spot in a folder made
 * for each test. One test goes through the real recogniser and checks the timed words; the others
 * check how a silent movie fails and how a stop request ends the work. Each test counts the .m4a
 * files in the system's temporary folder before transcribing and again at the end, so every ending
 * is shown to clean up after itself.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QProcess>

#include <stop_token>

#include "doubles/TempDir.h"
#include "platform/RecorderError.h"
#include "platform/SpeechRecognizer.h"
#include "render/OnDeviceSpeech.h"

using namespace kivo;

namespace {

// Looks at the top level only, not in subfolders. Callers compare two counts instead of expecting
// zero, so .m4a files that were already there don't matter.
int m4aFilesIn(const std::filesystem::path& folder) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".m4a") ++n;
    return n;
}

// Blocks until the program ends. QProcess::execute gives a negative value when the program can't
// start or crashes, so a tool that isn't installed also comes back as false. No shell is involved,
// so spaces in arguments need no quoting.
bool run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args) == 0;
}

QString str(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// QCoro's waitFor never returns when the task throws, so the failure is
// caught inside a coroutine: the mix-down's message, or nothing on success.
QCoro::Task<std::optional<std::string>> mixDownFailure(std::filesystem::path movie) {
    try {
        co_await OnDeviceSpeech::transcribe(movie);
    } catch (const RecorderError& e) {
        // EXPECT and not ASSERT: a failing ASSERT does a plain return, which a coroutine can't
        // contain.
        EXPECT_EQ(e.kind(), RecorderError::Kind::writerFailed);
        co_return e.message();
    }
    co_return std::nullopt;
}

// Counts what reaches it and hears nothing.
class CountingRecognizer : public SpeechRecognizer {
public:
    bool available() const override { return true; }
    std::string locale() const override { return "en-US"; }
    std::vector<Word> recognize(std::span<const float> heard, std::stop_token) override {
        ++calls;
        samples += heard.size();
        // With no words heard, the transcript must equal a default Transcript, which the stop test
        // relies on.
        return {};
    }
    int calls = 0;
    std::size_t samples = 0;
};

}  // namespace

TEST(OnDeviceSpeech, SpokenMovieGivesTimedWordsAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(OnDeviceSpeech::available()) << "pocketsphinx-en-us is not installed";
    test::TempDir dir;
    auto wav = dir / "speech.wav";
    auto padded = dir / "padded.wav";
    auto movie = dir / "take.mp4";
    ASSERT_TRUE(run("espeak-ng", {"-w", str(wav), "Hello world. This is a test of the screen recorder captions."}));
    // Puts 1.5 s of silence before the speech and 1 s after it, so the word times can be checked
    // against a known offset.
    ASSERT_TRUE(run("sox", {str(wav), str(padded), "pad", "1.5", "1"}));
    // The colour source has no end of its own; -shortest ends the movie with the padded speech.
    ASSERT_TRUE(
        run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=160x120:r=15", "-i", str(padded),
                       "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", str(movie)}));
    auto temp = std::filesystem::temp_directory_path();
    int before = m4aFilesIn(temp);

    auto transcript = QCoro::waitFor(OnDeviceSpeech::transcribe(movie));

    // Recognition isn't exact, so the test asks for some words and sound times, not for the spoken
    // sentence.
    ASSERT_GE(transcript.words.size(), 3u);
    double previous = 0;
    std::string joined;
    for (const auto& w : transcript.words) {
        // Starts may be equal but must not go back. Only starts are compared, so a word may
        // overlap the one before it.
        EXPECT_GE(w.start, previous) << w.text;
        EXPECT_GT(w.end, w.start) << w.text;
        EXPECT_LE(w.end, 8.0) << w.text;
        previous = w.start;
        joined += (joined.empty() ? "" : " ") + w.text;
    }
    // The limit lies 0.3 s before the end of the silence, as room for an early word boundary.
    EXPECT_GE(transcript.words.front().start, 1.2);  // the speech starts after 1.5 s of silence
    EXPECT_EQ(transcript.text, joined);
    EXPECT_EQ(m4aFilesIn(temp), before);
}

TEST(OnDeviceSpeech, MovieWithoutAudioFailsWithTheMixDownsError) {
    test::TempDir dir;
    auto movie = dir / "silent.mp4";
    ASSERT_TRUE(run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=160x120:r=15", "-t", "1",
                               "-c:v", "libx264", "-pix_fmt", "yuv420p", str(movie)}));
    auto temp = std::filesystem::temp_directory_path();
    int before = m4aFilesIn(temp);
    // The result is an optional, so a transcription that succeeds gives nullopt and fails this
    // comparison too.
    EXPECT_EQ(QCoro::waitFor(mixDownFailure(movie)), "the recording has no audio");
    EXPECT_EQ(m4aFilesIn(temp), before);
}

// A transcription whose stop is already requested ends before the long
// mix-down reaches the recogniser, and cleans up as any other ending does.
TEST(OnDeviceSpeech, ARequestedStopEndsTheTranscriptionBeforeRecognising) {
    test::TempDir dir;
    auto movie = dir / "long.mp4";
    ASSERT_TRUE(run("ffmpeg", {"-v",
                               "error",
                               "-y",
                               "-f",
                               "lavfi",
                               "-i",
                               "color=c=blue:s=160x120:r=5:d=60",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=frequency=300:duration=60",
                               "-shortest",
                               "-c:v",
                               "libx264",
                               "-pix_fmt",
                               "yuv420p",
                               "-c:a",
                               "aac",
                               "-ar",
                               "48000",
                               str(movie)}));
    auto temp = std::filesystem::temp_directory_path();
    int before = m4aFilesIn(temp);

    // The run without a stop comes first as the control: it shows that this movie does reach the
    // recogniser, so the zero counts below are due to the stop.
    CountingRecognizer heard;
    EXPECT_EQ(OnDeviceSpeech::transcribeBlocking(movie, heard), OnDeviceSpeech::Transcript{});
    EXPECT_EQ(heard.calls, 1);
    // Samples divided by the rate give seconds: the whole minute must arrive in the single call,
    // give or take half a second.
    EXPECT_NEAR(double(heard.samples) / SpeechRecognizer::sampleRateHz, 60.0, 0.5);

    // Requested before the call starts, so the outcome doesn't depend on how fast the mix-down
    // runs.
    std::stop_source stop;
    stop.request_stop();
    CountingRecognizer stopped;
    EXPECT_THROW(OnDeviceSpeech::transcribeBlocking(movie, stopped, stop.get_token()), SpeechStopped);
    EXPECT_EQ(stopped.calls, 0);
    EXPECT_EQ(stopped.samples, 0u);
    // The first count was taken before both runs, so this covers the finished one and the stopped
    // one.
    EXPECT_EQ(m4aFilesIn(temp), before);
}
