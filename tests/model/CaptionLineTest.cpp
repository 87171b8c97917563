/*
 * Covers the life of a caption line: cues are grouped into lines, the text of a line is edited,
 * and a project is asked which line shows at a given time. Grouping runs from a table of cues, a
 * limit and the expected texts. The editing and timing tests build their lines by hand with fixed
 * ids, so they don't depend on the grouping rules. Times are seconds throughout.
 */
#include <gtest/gtest.h>

#include "model/CaptionLine.h"
#include "model/EditProject.h"

using namespace kivo;

namespace {
std::vector<std::string> texts(const std::vector<CaptionLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text());
    return out;
}
}  // namespace

TEST(CaptionLine, GroupingRules) {
    struct Row {
        const char* what;
        std::vector<Cue> cues;
        int limit;
        std::vector<std::string> lines;
    };
    // 15 accented letters and 16 thumbs with a skin tone: 32 visible characters
    // with the blank, though many more bytes and code points.
    std::string accents, thumbs;
    // Each letter is an "e" plus a combining accent and each thumb carries a modifier, so the
    // joined text has 63 code points but only 15 + 1 + 16 = 32 visible characters. Counting bytes
    // or code points would split it.
    for (int i = 0; i < 15; ++i) accents += "e\u0301";
    for (int i = 0; i < 16; ++i) thumbs += "\U0001F44D\U0001F3FD";
    // The blank that joins two words counts towards the limit, and the limits themselves still
    // fit: 32 characters, 3.0 s from the first start, and a pause of 0.8 s.
    std::vector<Row> rows{
        {"sentence end closes", {{0, 0.3, "Hi"}, {0.3, 0.6, "there."}, {0.7, 1, "Next"}}, 32, {"Hi there.", "Next"}},
        {"question and exclamation", {{0, 0.3, "Why?"}, {0.3, 0.6, "Yes!"}}, 32, {"Why?", "Yes!"}},
        {"blank cue neither adds nor closes", {{0, 0.3, "a"}, {0.3, 0.4, "  \n"}, {0.4, 0.6, "b"}}, 32, {"a b"}},
        {"nothing in, nothing out", {}, 32, {}},
        {"exactly the limit fits",
         {{0, 0.1, "aaaaaaaaaaaaaaa"}, {0.1, 0.2, "bbbbbbbbbbbbbbbb"}},
         32,
         {"aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb"}},
        {"one over the limit closes",
         {{0, 0.1, "aaaaaaaaaaaaaaa"}, {0.1, 0.2, "bbbbbbbbbbbbbbbbb"}},
         32,
         {"aaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbb"}},
        {"grapheme clusters count once", {{0, 0.1, accents}, {0.1, 0.2, thumbs}}, 32, {accents + " " + thumbs}},
        {"ends 3.0 s after the first start", {{0, 2.4, "a"}, {2.5, 3.0, "b"}}, 32, {"a b"}},
        {"ends later than 3 s", {{0, 2.4, "a"}, {2.5, 3.01, "b"}}, 32, {"a", "b"}},
        {"pause of exactly 0.8 s", {{0, 0.5, "a"}, {1.3, 1.5, "b"}}, 32, {"a b"}},
        {"pause of 0.81 s", {{0, 0.5, "a"}, {1.31, 1.5, "b"}}, 32, {"a", "b"}},
        {"a long word stands alone",
         {{0, 0.1, "a"}, {0.1, 0.2, "abcdefghij"}, {0.2, 0.3, "b"}},
         5,
         {"a", "abcdefghij", "b"}},
    };
    for (const auto& row : rows) EXPECT_EQ(texts(CaptionLine::lines(row.cues, row.limit)), row.lines) << row.what;

    // A cue of no length is stretched to 0.05 s, so its word has a time span to be shown in, and
    // the blanks around the text are trimmed. The id has the 36 characters of a UUID.
    auto lines = CaptionLine::lines({{1, 1, " word "}}, 32);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].words[0], (CaptionWord{1, 1.05, "word"}));
    EXPECT_EQ(lines[0].id.size(), 36u);
}

TEST(CaptionLine, SetTextKeepsOrSpreadsTimes) {
    CaptionLine two{"ID", {{1, 1.5, "helo"}, {1.6, 2, "world"}}};
    CaptionLine line = two;
    // With as many words as before, each word keeps its own times, so correcting a spelling
    // doesn't move anything. The double blank makes no empty word.
    line.setText("hello,  world!");
    EXPECT_EQ(line.words, (std::vector<CaptionWord>{{1, 1.5, "hello,"}, {1.6, 2, "world!"}}));
    line = two;
    // A different word count spreads the words evenly over the old span: 1 to 2 s in four parts
    // gives steps of 0.25 s.
    line.setText("one two\tthree\nfour");
    ASSERT_EQ(line.words.size(), 4u);
    EXPECT_DOUBLE_EQ(line.words[1].start, 1.25);
    EXPECT_DOUBLE_EQ(line.words[3].end, 2);
    CaptionLine single{"ID", {{3, 3.1, "x"}}};
    // Half of 0.1 s would be too short for a word, so each gets 0.1 s and the line runs past its
    // old end, from 3.1 to 3.2.
    single.setText("a b");
    ASSERT_EQ(single.words.size(), 2u);
    EXPECT_DOUBLE_EQ(single.words[0].end, 3.1);
    EXPECT_DOUBLE_EQ(single.words[1].end, 3.2);
    line.setText("   ");
    EXPECT_TRUE(line.words.empty());
    EXPECT_EQ(line.id, "ID");
}

TEST(CaptionLine, CaptionAtTime) {
    EditProject p;
    p.captionLines = {{"A", {{10, 11, "one"}, {11, 12, "two"}}}};
    EXPECT_EQ(p.caption(9.96), (EditProject::CaptionAt{0, 1}));
    EXPECT_EQ(p.caption(11.5), (EditProject::CaptionAt{0, 2}));
    EXPECT_FALSE(p.caption(12.61));
    EXPECT_FALSE(p.caption(9.9));
    p.captionLines.push_back({"B", {{14, 15, "three"}}});
    EXPECT_FALSE(p.caption(13));            // 1 s after the first line, 1 s before the next
    EXPECT_EQ(p.caption(13.96)->line, 1u);  // the next line comes up 0.05 s early
    // The second line now comes up at 12.25, soon after the first one ends at 12. Until then the
    // first line is still held, and from then on the new line takes over.
    p.captionLines[1].words[0].start = 12.3;
    EXPECT_EQ(p.caption(12.24)->line, 0u);
    EXPECT_EQ(p.caption(12.26)->line, 1u);
}
