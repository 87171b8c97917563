/*
 * Checks two things without a speech model: that raw recogniser words lose their variant number
 * while fillers come back as empty text, and that a recognizer given a folder of no model reports
 * itself unavailable and throws when used.
 */
#include <gtest/gtest.h>

#include "doubles/TempDir.h"
#include "platform/linux/PocketSphinxRecognizer.h"

using namespace kivo;

TEST(PocketSphinxRecognizer, CleansVariantsAndDropsFillers) {
    struct Row {
        const char* raw;
        const char* clean;
    };
    for (auto row : std::vector<Row>{{"the(2)", "the"},
                                     {"hello", "hello"},
                                     {"<s>", ""},
                                     {"</s>", ""},
                                     {"<sil>", ""},
                                     {"[NOISE]", ""},
                                     {"++UH++", ""},
                                     {"", ""},
                                     {"read(12)", "read"}})
        EXPECT_EQ(PocketSphinxRecognizer::cleanWord(row.raw), row.clean) << row.raw;
}

TEST(PocketSphinxRecognizer, MissingModelIsUnavailableAndSaysSo) {
    test::TempDir dir;
    PocketSphinxRecognizer recognizer(dir.path());
    EXPECT_FALSE(recognizer.available());
    std::vector<float> silence(16000);
    try {
        // FAIL() returns rather than throws, so the catch sees only what recognize() threw; an
        // exception not derived from SpeechError fails the test too.
        recognizer.recognize(silence);
        FAIL() << "recognised without a model";
    } catch (const SpeechError& e) {
        EXPECT_NE(std::string(e.what()).find("speech model"), std::string::npos);
    }
}
