/*
 * Checks caption pictures and their placement by counting coloured pixels, measuring pictures and
 * comparing a frame before and after drawing. line() supplies evenly timed words; render turns
 * them into a picture for a given number of spoken words, position places a picture on the canvas,
 * and draw goes from a project and a time to changed pixels in a frame. The font sizes 63, 49 and
 * 45 belong to a canvas 1080 high.
 */
#include "render/CaptionRenderer.h"

#include <gtest/gtest.h>

#include <QFontInfo>

#include "model/EditProject.h"
#include "render/RenderFixtures.h"

using namespace kivo;
using namespace kivo::test;
using Look = CaptionStyle::Look;

namespace {

// The words follow each other without a gap from time 0, the first from 0 to 0.3 and the second
// from 0.3 to 0.6. A test that needs other times overwrites them afterwards.
CaptionLine line(std::vector<std::string> words, std::string id = "6F1C8C1E-0000-4000-8000-000000000001") {
    CaptionLine l;
    l.id = std::move(id);
    double t = 0;
    for (auto& w : words) {
        l.words.push_back({t, t + 0.3, w});
        t += 0.3;
    }
    return l;
}

// Columns whose pixels are mostly the colour, as a share of the picture.
int countColour(const QImage& image, QColor colour) {
    // The result is a plain number of pixels, so the limits in the tests depend on the font size
    // and on the canvas.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // pixelColor undoes the premultiplication, so a faint edge pixel could still report
            // the full colour; the alpha test keeps such pixels out of the count.
            if (c.alpha() > 250 && std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8 &&
                std::abs(c.blue() - colour.blue()) < 8)
                ++n;
        }
    return n;
}

const QSizeF canvas(1920, 1080);

}  // namespace

TEST(CaptionRenderer, UsesInterAtTheLookSize) {
    const QFont font = CaptionRenderer::font(Look::bold, 63);
    // QFontInfo names the font really in use, while QFont would repeat the requested family even
    // if Qt had substituted another.
    EXPECT_EQ(QFontInfo(font).family(), "Inter");
    EXPECT_EQ(font.pixelSize(), 63);
}

TEST(CaptionRenderer, BoldHighlightsOnlyTheLastSpokenWord) {
    CaptionStyle style;
    style.look = Look::bold;
    style.highlight = "#00FF00";
    const CaptionLine l = line({"one", "two", "three", "four"});
    // The second argument counts spoken words: 0 highlights none, and 3 highlights the third word,
    // at index 2.
    const QImage none = CaptionRenderer::render(l, 0, style, canvas);
    const QImage third = CaptionRenderer::render(l, 3, style, canvas);
    EXPECT_EQ(countColour(none, Qt::green), 0);
    EXPECT_GT(countColour(third, Qt::green), 200);
    // The highlighted pixels lie in the third word, right of the middle.
    int left = third.width(), right = 0;
    // If no pixel matched, left would stay at the width and right at 0, and both checks would
    // pass; the count above 200 rules that out.
    for (int y = 0; y < third.height(); ++y)
        for (int x = 0; x < third.width(); ++x)
            if (third.pixelColor(x, y) == QColor(Qt::green)) left = std::min(left, x), right = std::max(right, x);
    EXPECT_GT(left, third.width() * 0.35) << "\"one two\" stay white";
    EXPECT_LT(right, third.width() * 0.8) << "the fourth word stays white";

    style.look = Look::box;
    EXPECT_EQ(countColour(CaptionRenderer::render(l, 3, style, canvas), Qt::green), 0) << "box never highlights";
}

TEST(CaptionRenderer, RejectedHighlightIsYellow) {
    CaptionStyle style;
    style.highlight = "green";
    const QImage image = CaptionRenderer::render(line({"a", "word"}), 2, style, canvas);
    // The default highlight #FACC15 is (250, 204, 21). Its blue is 21 away from this yellow,
    // beyond the 8 that countColour allows, so falling back to the default would not pass.
    EXPECT_GT(countColour(image, QColor(255, 204, 0)), 50);
}

TEST(CaptionRenderer, SizesFollowTheLookAndLongLinesWrap) {
    const struct {
        Look look;
        double fontSize;
    } rows[] = {{Look::bold, 63}, {Look::box, 49}, {Look::minimal, 45}};
    for (const auto& row : rows) {
        CaptionStyle style;
        style.look = row.look;
        const QImage one = CaptionRenderer::render(line({"Short"}), 1, style, canvas);
        std::vector<std::string> many(40, "wrapping");
        const QImage wrapped = CaptionRenderer::render(line(many), 1, style, canvas);
        EXPECT_GT(one.height(), row.fontSize) << int(row.look);
        EXPECT_LT(one.height(), 2.2 * row.fontSize) << int(row.look);
        EXPECT_GT(wrapped.height(), 3 * one.height() / 2) << "several lines " << int(row.look);
        // For bold this is 0.84 x 1920 + 2 x 0.6 x 63 + 4 = 1692.4: the widest line of text,
        // padding on both sides and a little room for rounding.
        EXPECT_LE(wrapped.width(), 0.84 * canvas.width() + 2 * 0.6 * row.fontSize + 4) << int(row.look);
    }
    CaptionStyle tiny;
    EXPECT_TRUE(CaptionRenderer::render(line({"x"}), 1, tiny, {5, 5}).isNull()) << "no font size left";
    EXPECT_TRUE(CaptionRenderer::render(CaptionLine{}, 0, tiny, canvas).isNull());
}

TEST(CaptionRenderer, CacheKeyCarriesWhatChangesThePicture) {
    CaptionStyle style;
    const CaptionLine l = line({"Hello", "there"}, "A1");
    const std::string key = CaptionRenderer::cacheKey(l, 2, style, canvas);
    EXPECT_EQ(key.substr(0, 3), "A1-");
    // Only the start and the end of the key are fixed here. The part between them is left open,
    // and the last check needs the key to follow the text.
    EXPECT_NE(key.find("-2-bold-1.0-#FACC15-false-1920x1080"), std::string::npos) << key;
    CaptionStyle upper = style;
    upper.uppercase = true;
    EXPECT_NE(CaptionRenderer::cacheKey(l, 2, upper, canvas), key);
    EXPECT_NE(CaptionRenderer::cacheKey(l, 2, style, {1280, 720}), key);
    // The id stays "A1" while a word changes, as after an edit of the text; a key built on the id
    // alone would bring back the old picture.
    EXPECT_NE(CaptionRenderer::cacheKey(line({"Hello", "world"}, "A1"), 2, style, canvas), key);
}

TEST(CaptionRenderer, UppercaseChangesTheLetters) {
    CaptionStyle style;
    style.look = Look::minimal;
    const CaptionLine l = line({"quiet", "words"});
    const QImage lower = CaptionRenderer::render(l, 0, style, canvas);
    style.uppercase = true;
    const QImage upper = CaptionRenderer::render(l, 0, style, canvas);
    EXPECT_GT(upper.width(), lower.width());
}

TEST(CaptionRenderer, DrawsOnlyWhileALineIsShown) {
    EditProject project = EditProject::make(10);
    project.captions.show = true;
    project.captionLines = {line({"one", "two"})};
    // The line now lasts from 2 to 2.6, so 2.4 falls into its second word, and 1.0 and 9.0 lie
    // clearly outside.
    project.captionLines[0].words[0].start = 2;
    project.captionLines[0].words[0].end = 2.3;
    project.captionLines[0].words[1].start = 2.3;
    project.captionLines[0].words[1].end = 2.6;
    const QImage blank = solid(1920, 1080, Qt::black);
    // The project is captured by reference, so the changes made between the checks below reach the
    // next call.
    auto drawnAt = [&](double t) {
        QImage frame = blank.copy();
        CaptionRenderer::draw(frame, t, project, canvas);
        return frame != blank;
    };
    EXPECT_FALSE(drawnAt(1.0));
    EXPECT_TRUE(drawnAt(2.4));
    EXPECT_FALSE(drawnAt(9.0)) << "past the line's end";
    project.captions.show = false;
    EXPECT_FALSE(drawnAt(2.4));
    // Captions must be on again here, or the last check would pass because of the switch and not
    // because the words are gone.
    project.captions.show = true;
    project.captionLines[0].words.clear();
    EXPECT_FALSE(drawnAt(2.4)) << "a line without words";
}

TEST(CaptionRenderer, TallCaptionStaysInsideTheCanvas) {
    const QSizeF tall(300, 200);
    // The bottom position puts the centre at 435 of 500, as the last check shows: 415 + 40 / 2. A
    // caption 200 high would then start at 335 and end at 535, so it is moved up to 500 - 200 =
    // 300. At the top it is likewise held at 0.
    EXPECT_EQ(CaptionRenderer::position(tall, CaptionStyle::Position::top, {1000, 500}).y(), 0);
    EXPECT_EQ(CaptionRenderer::position(tall, CaptionStyle::Position::bottom, {1000, 500}).y(), 300);
    EXPECT_EQ(CaptionRenderer::position({100, 40}, CaptionStyle::Position::bottom, {1000, 500}), QPointF(450, 415));
}
