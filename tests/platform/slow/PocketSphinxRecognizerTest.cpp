/*
 * Runs the recognizer on synthesized speech and checks its words against times known from how the
 * audio was built. A helper has two command-line tools write the speech to a temporary directory
 * and loads the result as floats. Each test joins that with silence, passes the whole buffer to
 * one recognizer and compares word times in seconds with the sample counts. Both tests first
 * require the recognizer to be available.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <fstream>
#include <stop_token>

#include "doubles/TempDir.h"
#include "platform/linux/PocketSphinxRecognizer.h"

using namespace kivo;

namespace {

// espeak-ng speaks into a WAV; sox turns it into 16 kHz mono floats, with
// `leadSeconds` of silence in front.
std::vector<float> spoken(const test::TempDir& dir, const char* sentence, double leadSeconds) {
    auto wav = dir / "speech.wav";
    auto raw = dir / "speech.f32";
    EXPECT_EQ(QProcess::execute("espeak-ng", {"-w", QString::fromStdString(wav.string()), sentence}), 0);
    EXPECT_EQ(QProcess::execute(
                  "sox", {QString::fromStdString(wav.string()), "-r", "16000", "-c", "1", "-e", "float", "-b", "32",
                          "-t", "raw", QString::fromStdString(raw.string()), "pad", QString::number(leadSeconds)}),
              0);
    // The raw file has no header, so its bytes are read straight into floats; an incomplete last
    // value ends the loop and is dropped.
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples;
    float f;
    while (in.read(reinterpret_cast<char*>(&f), sizeof f)) samples.push_back(f);
    return samples;
}

}  // namespace

TEST(PocketSphinxRecognizer, SpokenSentenceGivesOrderedWordsInsideTheAudio) {
    PocketSphinxRecognizer recognizer;
    ASSERT_TRUE(recognizer.available()) << "pocketsphinx-en-us is not installed";
    test::TempDir dir;
    auto samples = spoken(dir, "Hello world. This is a test of the screen recorder captions.", 1.5);
    double seconds = double(samples.size()) / SpeechRecognizer::sampleRateHz;
    auto words = recognizer.recognize(samples);
    ASSERT_GE(words.size(), 3u);
    double previous = 0;
    for (const auto& w : words) {
        EXPECT_FALSE(w.text.empty());
        // PocketSphinx marks alternative pronunciations as "word(2)" and fillers as "<sil>";
        // neither form may reach the caller.
        EXPECT_EQ(w.text.find('('), std::string::npos) << w.text;
        EXPECT_NE(w.text.front(), '<') << w.text;
        EXPECT_GE(w.start, previous);
        EXPECT_GT(w.end, w.start);
        EXPECT_LE(w.end, seconds + 0.01);
        previous = w.start;
    }
    EXPECT_GE(words.front().start, 1.2);  // nothing recognised in the leading silence

    // Two seconds of pure silence on the same recognizer must give no words, so nothing may carry
    // over from the call before.
    EXPECT_TRUE(recognizer.recognize(std::vector<float>(16000 * 2)).empty());
}

TEST(PocketSphinxRecognizer, LongSpeechIsCutIntoUtterancesWithExactTimes) {
    PocketSphinxRecognizer recognizer;
    ASSERT_TRUE(recognizer.available());
    test::TempDir dir;
    auto sentence = spoken(dir, "Testing one two three, testing four five six.", 0);
    // Over 20 s of speech without a pause, 10 s of silence, then once more.
    std::vector<float> samples;
    while (samples.size() < 24 * 16000) samples.insert(samples.end(), sentence.begin(), sentence.end());
    // Whole copies are appended, so the first run may pass 24 s: a 5 s sentence gives 25 s, and
    // the second run starts at 35.
    double secondStart = double(samples.size()) / 16000 + 10;
    samples.resize(samples.size() + 10 * 16000, 0.0f);
    samples.insert(samples.end(), sentence.begin(), sentence.end());
    double seconds = double(samples.size()) / 16000;

    auto words = recognizer.recognize(samples);
    ASSERT_FALSE(words.empty());
    double previous = 0;
    for (const auto& w : words) {
        EXPECT_GE(w.start, previous) << w.text;
        EXPECT_LE(w.end, seconds + 0.01) << w.text;
        // Rejects a word that overlaps the silence, leaving half a second at each end for
        // imprecise word edges.
        EXPECT_FALSE(w.end > secondStart - 9.5 && w.start < secondStart - 0.5) << w.text << " in the silence";
        previous = w.start;
    }
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const auto& w) { return w.start > 21; }));
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const auto& w) { return w.start >= secondStart - 0.3; }));

    // The same speech once its caller has stopped waiting for it.
    std::stop_source stop;
    // Stopping before the call makes the outcome independent of thread timing.
    stop.request_stop();
    EXPECT_THROW(recognizer.recognize(samples, stop.get_token()), SpeechStopped);
}
