// Caption cues, WebVTT, the reply reader and the analysis around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stop_token>

#include "cloud/Captions.h"
#include "cloud/Intelligence.h"
#include "doubles/LogText.h"
#include "platform/LanguageModel.h"
#include "platform/Log.h"
#include "platform/SpeechRecognizer.h"

using namespace kivo;

namespace {

using test::logText;

// Lets a braced list stand as a macro argument: the preprocessor splits at commas inside braces
// but not at those inside the call's parentheses.
std::vector<Cue> words(std::initializer_list<Cue> list) {
    return list;
}

TEST(Captions, CuesBreakAtSentencesLengthAndTime) {
    EXPECT_EQ(Captions::cues(words({{0.0, 0.4, "Hello"}, {0.5, 0.9, " world."}, {1.0, 1.3, "Next"}})),
              words({{0.0, 0.9, "Hello world."}, {1.0, 1.3, "Next"}}));
    // 42 characters stay one cue; the word that would pass 42 starts another.
    const std::string a(20, 'a'), b(21, 'b');
    // Words are joined by a space that counts: 20 + 1 + 21 = 42 fits, and one more letter makes
    // 43. A word longer than the limit, like the 50 letters below, still gets a cue.
    EXPECT_EQ(Captions::cues(words({{0, 1, a}, {1, 2, b}})).size(), 1u);
    EXPECT_EQ(Captions::cues(words({{0, 1, a}, {1, 2, b + "c"}})).size(), 2u);
    EXPECT_EQ(Captions::cues(words({{0, 1, std::string(50, 'x')}, {1, 2, "y"}})).size(), 2u);
    // A word ending exactly 4 s after the cue's start stays; later starts anew.
    EXPECT_EQ(Captions::cues(words({{1, 2, "one"}, {4, 5.0, "two"}})).size(), 1u);
    EXPECT_EQ(Captions::cues(words({{1, 2, "one"}, {4, 5.001, "two"}})).size(), 2u);
    // A blank word changes nothing, not even the end.
    EXPECT_EQ(Captions::cues(words({{0, 1, "one"}, {1, 3, " \n "}})), words({{0, 1, "one"}}));
    EXPECT_TRUE(Captions::cues({}).empty());
    // Characters are counted as the reader sees them, not as bytes.
    const std::string accents = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";  // 10 characters
    // With the joining spaces this is 10 + 1 + 10 + 1 + 10 + 1 + 2 = 35 characters but 65 bytes,
    // so counting bytes would break the cue.
    EXPECT_EQ(Captions::cues(words({{0, 1, accents}, {1, 2, accents}, {2, 3, accents}, {3, 3.5, "ab"}})).size(), 1u);
}

TEST(Captions, TimestampsAndWebVtt) {
    // 3725.5 s is 1 h, 2 min and 5.5 s. Negative times become zero, hours grow past two digits,
    // and half a millisecond rounds up.
    const std::pair<double, const char*> rows[] = {
        {3725.5, "01:02:05.500"}, {-3, "00:00:00.000"}, {360000, "100:00:00.000"}, {0.0005, "00:00:00.001"}};
    for (const auto& [t, text] : rows) EXPECT_EQ(Captions::timestamp(t), text) << t;
    EXPECT_EQ(Captions::vtt({}), "WEBVTT\n\n");
    // The first cue lasts 0.1 s but is written to end 0.5 s after its start, at 2.5; the second is
    // longer and keeps its own end.
    EXPECT_EQ(Captions::vtt(words({{2.0, 2.1, "Hi"}, {3, 5, "There"}})),
              "WEBVTT\n\n1\n00:00:02.000 --> 00:00:02.500\nHi\n\n2\n00:00:03.000 --> 00:00:05.000\nThere\n\n");
}

TEST(Captions, RepliesAreReadWithTheirDecoration) {
    struct Row {
        const char* reply;
        std::optional<std::string> title, summary;
    };
    // Labels match in either case and lose their asterisks, and quotes around a title go. Lines
    // after SUMMARY join it with single spaces, blank ones skipped. With no label the first line
    // is the title and the rest is dropped. A bare TITLE still counts as a label, and being empty
    // it clears the title before it.
    const Row rows[] = {
        {"**Title:** \"Quarterly numbers\"\n**Summary:** Sales grew in March.", "Quarterly numbers",
         "Sales grew in March."},
        {"SUMMARY: First sentence.\nSecond sentence.", std::nullopt, "First sentence. Second sentence."},
        {"Plain first line\nsecond line", "Plain first line", std::nullopt},
        {"TITLE: Old\nTITLE\nSUMMARY: s", std::nullopt, "s"},
        {"title: \u201cCurly\u201d\n\nsummary: a\n\nb", "Curly", "a b"},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        const auto s = Captions::parseSuggestion(r.reply);
        EXPECT_EQ(s.title, r.title) << r.reply;
        EXPECT_EQ(s.summary, r.summary) << r.reply;
    }
    const auto cut =
        Captions::parseSuggestion("TITLE: " + std::string(130, 't') + "\nSUMMARY: " + std::string(1100, 's'));
    EXPECT_EQ(cut.title->size(), 120u);
    EXPECT_EQ(cut.summary->size(), 1000u);
}

// Gives a fixed reply and keeps each prompt, so an empty prompts means the model was not asked.
// Setting reason makes it unavailable. respond also checks the instructions and temperature it is
// handed.
class ScriptedModel : public LanguageModel {
public:
    std::optional<std::string> reason;
    std::string reply = "TITLE: A title\nSUMMARY: A summary.";
    std::vector<std::string> prompts;
    std::optional<std::string> unavailableReason() const override { return reason; }
    std::string respond(const std::string& instructions, const std::string& prompt, double temperature) override {
        EXPECT_EQ(instructions, Intelligence::instructions);
        EXPECT_DOUBLE_EQ(temperature, 0.3);
        prompts.push_back(prompt);
        return reply;
    }
};

// The times are made up: words last 0.3 s and start 0.4 s apart. SkipEmptyParts makes an empty
// text give no words instead of one empty word.
OnDeviceSpeech::Transcript transcriptOf(const std::string& text) {
    OnDeviceSpeech::Transcript t;
    t.text = text;
    double at = 0;
    for (const auto& w : QString::fromStdString(text).split(' ', Qt::SkipEmptyParts)) {
        t.words.push_back({at, at + 0.3, w.toStdString()});
        at += 0.4;
    }
    return t;
}

TEST(Intelligence, AnalysisGivesWhatItCanAndLogsWhy) {
    ScriptedModel model;
    const std::string longText = "this transcript has clearly more than forty characters in it";  // 60
    auto say = [](std::string text) -> Intelligence::Transcriber {
        return [text](const std::filesystem::path&, std::stop_token) { return transcriptOf(text); };
    };

    auto full = Intelligence::analyzeBlocking("m.mp4", say(longText), model);
    EXPECT_EQ(full.transcript, longText);
    // rfind from position 0 can match just at the start, so this tests the prefix.
    EXPECT_EQ(full.captionsVTT->rfind("WEBVTT\n\n1\n", 0), 0u);
    EXPECT_EQ(full.title, "A title");
    EXPECT_EQ(full.summary, "A summary.");
    EXPECT_EQ(model.prompts, std::vector<std::string>{"Transcript:\n" + longText});

    // 40 characters are not enough to ask the model; 41 are.
    model.prompts.clear();
    Intelligence::analyzeBlocking("m.mp4", say(std::string(19, 'a') + " " + std::string(20, 'b')), model);
    EXPECT_TRUE(model.prompts.empty());
    Intelligence::analyzeBlocking("m.mp4", say(std::string(20, 'a') + " " + std::string(20, 'b')), model);
    EXPECT_EQ(model.prompts.size(), 1u);

    model.reason = "no on-device language model is installed";
    auto noModel = Intelligence::analyzeBlocking("m.mp4", say(longText), model);
    EXPECT_TRUE(noModel.transcript && noModel.captionsVTT);
    EXPECT_FALSE(noModel.title || noModel.summary);
    EXPECT_NE(logText().find("Language model unavailable: no on-device language model is installed"),
              std::string::npos);

    // No words means no captions either, not a bare WEBVTT header.
    EXPECT_EQ(Intelligence::analyzeBlocking("m.mp4", say(""), model), Insights{});
    EXPECT_NE(logText().find("transcribed 0 words"), std::string::npos);
    // The return type is spelled out because a lambda that just throws would deduce void.
    const Intelligence::Transcriber failing = [](const std::filesystem::path&,
                                                 std::stop_token) -> OnDeviceSpeech::Transcript {
        throw std::runtime_error("The speech model is not installed.");
    };
    EXPECT_EQ(Intelligence::analyzeBlocking("m.mp4", failing, model), Insights{});
    EXPECT_NE(logText().find("transcription skipped: The speech model is not installed."), std::string::npos);
}

// A stop that reaches the transcription, or arrives just as it ends, gives no
// insights, asks no model, throws nothing and leaves one line in the log.
TEST(Intelligence, AStoppedAnalysisGivesNothingAndSaysSoOnce) {
    const std::string longText = "this transcript has clearly more than forty characters in it";
    struct Case {
        const char* name;
        bool stopFirst;          // requested before the analysis starts
        bool transcriberStops;   // the transcriber requests it, as a late caller would
        bool transcriberThrows;  // the transcriber noticed it
    };
    for (const Case& c : {Case{"before", true, false, false}, Case{"during", false, true, true},
                          Case{"as it ends", false, true, false}}) {
        SCOPED_TRACE(c.name);
        ScriptedModel model;
        std::stop_source stop;
        if (c.stopFirst) stop.request_stop();
        int calls = 0;
        // Captures stop by reference, so the request goes to the source whose token the analysis
        // holds. In the last case a full transcript is returned after the request, so the analysis
        // has to look at the token again before it asks the model.
        const Intelligence::Transcriber transcribe = [&](const std::filesystem::path&, std::stop_token token) {
            ++calls;
            if (c.transcriberStops) stop.request_stop();
            if (c.transcriberThrows && token.stop_requested()) throw SpeechStopped();
            return transcriptOf(longText);
        };
        const std::string movie = std::string("stopped ") + c.name + ".mp4";
        // The log already holds lines from earlier cases, so what follows this size is what gets
        // counted; the movie's name ties the line to this case.
        const auto before = logText().size();
        EXPECT_EQ(Intelligence::analyzeBlocking(movie, transcribe, model, stop.get_token()), Insights{});
        EXPECT_EQ(calls, c.stopFirst ? 0 : 1);
        EXPECT_TRUE(model.prompts.empty());
        const std::string log = logText().substr(before);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("analysis stopped: " + movie), std::string::npos) << log;
    }
}

TEST(Intelligence, ThisPlatformHasNoLanguageModel) {
    auto model = makeLanguageModel();
    // The factory gives an object even without a model, and its reason says why; suggest then
    // returns nothing and doesn't throw.
    EXPECT_TRUE(model->unavailableReason());
    EXPECT_FALSE(Intelligence::suggest("anything at all", *model));
}

}  // namespace
