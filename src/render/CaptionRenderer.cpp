/*
 * Turns the caption line showing at a given time into a picture and places it on the frame. draw()
 * and bounds() both get that picture from showing(), which looks in a shared cache under
 * cacheKey() and calls render() on a miss; both then pass its size to position(), so the reported
 * rectangle matches the painted pixels. render() lays the text out, converts its glyphs to paths
 * and fills them in the manner of the look. The bold look also keeps its outline and shadow in the
 * same cache, under a spoken count of -1.
 */
#include "render/CaptionRenderer.h"

#include <QDir>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <charconv>
#include <cmath>
#include <functional>
#include <mutex>

#include "model/EditProject.h"
#include "platform/ScopedLog.h"
#include "render/Blur.h"
#include "render/FrameRenderer.h"
#include "render/LruCache.h"

namespace kivo::CaptionRenderer {

namespace {
constexpr LogScope captionsLog("captions");
}  // namespace

namespace {

using Look = CaptionStyle::Look;

// The size, weight and padding of one caption look.
struct LookMetrics {
    // Multiplied by the canvas's shorter side and the style's size to give the pixel size: bold at
    // size 1 on 1920x1080 is 1080 * 0.058 = 62.64, rounded to 63.
    double fontFactor;
    QFont::Weight weight;
    double hPad, vPad;  // multiples of the font size
};

LookMetrics metricsOf(Look look) {
    switch (look) {
        case Look::bold:
            return {0.058, QFont::ExtraBold, 0.35, 0.3};
        case Look::box:
            return {0.045, QFont::DemiBold, 0.6, 0.35};
        case Look::minimal:
            return {0.042, QFont::Medium, 0.35, 0.3};
    }
    // Reached only by a value that is none of the enumerators; it gets bold's numbers.
    return {0.058, QFont::ExtraBold, 0.35, 0.3};
}

// The height of the caption's centre as a fraction of the canvas, counted upward from the bottom
// edge, so the top position has the largest number.
double centreFraction(CaptionStyle::Position p) {
    switch (p) {
        case CaptionStyle::Position::top:
            return 0.86;
        case CaptionStyle::Position::middle:
            return 0.5;
        case CaptionStyle::Position::bottom:
            return 0.13;
    }
    return 0.13;
}

LruCache<QImage>& cache() {
    // Built once on first use, even when several threads arrive together. The second limit is 256
    // << 20 = 268,435,456 bytes; finished pictures and the bold look's underlays share both
    // limits.
    static LruCache<QImage> instance(120, std::size_t(256) << 20);
    return instance;
}

// Offscreen and minimal desktops may not list the packaged Inter files in
// the font database: register them once so every machine draws the same.
void ensureFonts() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until it ends, so none builds a font
    // from a half-registered family.
    std::call_once(once, [] {
        if (QFontDatabase::families().contains("Inter")) return;
        for (const char* folder : {"/usr/share/fonts/opentype/inter", "/usr/share/fonts/truetype/inter"}) {
            const QDir dir(folder);
            // A folder that does not exist gives an empty list and simply adds nothing.
            for (const QString& file : dir.entryList({"Inter-*.otf", "Inter-*.ttf"}, QDir::Files))
                QFontDatabase::addApplicationFont(dir.filePath(file));
        }
        if (!QFontDatabase::families().contains("Inter"))
            captionsLog.warning("the Inter font is not installed; DejaVu Sans stands in");
    });
}

// The shortest decimal text that reads back as the same double, whatever the locale. Whole numbers
// gain a ".0", so 1 becomes "1.0"; 0.85, "1e+20" and "nan" already hold one of the searched
// characters and stay as they are.
std::string shortest(double v) {
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    std::string s(text, ec == std::errc() ? end : text);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

QImage blankLike(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it. It is null for an empty size or a failed allocation.
    if (!image.isNull()) image.fill(Qt::transparent);
    return image;
}

// The layer's silhouette in black at `opacity`, blurred: a drop shadow.
QImage shadowOf(const QImage& layer, double opacity, double sigma) {
    QImage black = layer.copy();
    {
        // The inner block ends the painter before the blur reads the pixels.
        QPainter p(&black);
        // SourceIn keeps the black only where the copy has coverage, scaled by its alpha: a
        // half-covered pixel at opacity 0.8 ends at 0.4.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(black.rect(), QColor::fromRgbF(0, 0, 0, float(opacity)));
    }
    return Blur::gaussian(black, sigma);
}

}  // namespace

QFont font(Look look, int pixelSize) {
    ensureFonts();
    QFont f;
    f.setFamilies({"Inter", "DejaVu Sans"});
    // QFont refuses pixel sizes of 0 and below.
    f.setPixelSize(std::max(1, pixelSize));
    f.setWeight(metricsOf(look).weight);
    // render() takes the glyphs as outlines, so they should keep their true shapes instead of
    // being fitted to the pixel grid.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

// Holds every style field that render() reads; a new one must be added here, or old pictures come
// back after it changes. The text's hash makes an edited line miss its former picture although the
// id is the same. The caption's position is left out because it does not affect the picture.
std::string cacheKey(const CaptionLine& line, int spoken, const CaptionStyle& style, QSizeF canvas) {
    return line.id + "-" + std::to_string(std::hash<std::string>{}(line.text())) + "-" + std::to_string(spoken) + "-" +
           CaptionStyle::looks.raw(style.look) + "-" + shortest(style.size) + "-" + style.highlight + "-" +
           (style.uppercase ? "true" : "false") + "-" + std::to_string(int64_t(canvas.width())) + "x" +
           std::to_string(int64_t(canvas.height()));
}

QPointF position(QSizeF picture, CaptionStyle::Position where, QSizeF canvas) {
    const double W = canvas.width(), H = canvas.height(), w = picture.width(), h = picture.height();
    const double x = std::round((W - w) / 2);
    // On a 1080-high canvas a 100-high picture at the bottom gets 140.4 - 50 = 90.4, rounded to
    // 90, and so starts at row 890. The outer min wins for a picture taller than the canvas: its
    // top row stays at 0 and the excess runs off the bottom.
    const double y = std::round(std::min(H - h, std::max(0.0, centreFraction(where) * H - h / 2)));
    return {x, H - y - h};  // y was measured upward from the bottom
}

QImage render(const CaptionLine& line, int spoken, const CaptionStyle& style, QSizeF canvas) {
    const LookMetrics look = metricsOf(style.look);
    const double F = std::round(std::min(canvas.width(), canvas.height()) * look.fontFactor * style.size);
    // The negated comparison also rejects a size that is not a number, before the conversion to
    // int, which would be undefined for it.
    if (!(F >= 1) || line.words.empty()) return QImage();
    const QFont f = font(style.look, int(F));

    QString text;
    std::vector<std::pair<int, int>> ranges;  // each word's start and length in text
    for (std::size_t i = 0; i < line.words.size(); ++i) {
        if (i > 0) text += ' ';
        QString word = QString::fromStdString(line.words[i].text);
        if (style.uppercase) word = word.toUpper();
        // Measured after the space is added and the case changed, since uppercasing can lengthen a
        // word (ß becomes SS). "hi there" gives (0, 2) and (3, 5), in the UTF-16 units that the
        // layout counts in.
        ranges.emplace_back(int(text.size()), int(word.size()));
        text += word;
    }

    QTextLayout layout(text, f);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    // Breaks the text at the given width, stacks the lines and returns the widest line's width
    // with the total height. beginLayout() drops the earlier lines, so it can run twice. A single
    // word wider than the limit is not broken and makes the result wider than asked.
    auto place = [&](double width) {
        double y = 0, widest = 0;
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            l.setPosition(QPointF(0, y));
            y += l.height();
            widest = std::max(widest, l.naturalTextWidth());
        }
        layout.endLayout();
        return QSizeF(widest, y);
    };
    const QSizeF natural = place(0.84 * canvas.width());
    // The rounding and two spare pixels keep the second pass from breaking a line that only just
    // fitted.
    const QSizeF box(std::ceil(natural.width()) + 2, std::ceil(natural.height()) + 2);
    // Laid out again at its own width, so centred lines centre in the box;
    // no line is wider than before, so the breaks stay.
    place(box.width());

    const QSize size(int(std::ceil(2 * look.hPad * F + box.width())), int(std::ceil(box.height() + 2 * look.vPad * F)));
    if (size.width() <= 0 || size.height() <= 0) return QImage();
    QImage image = blankLike(size);
    if (image.isNull()) return image;

    // Each word's outline as a path, where the layout put it.
    const QPointF origin(look.hPad * F, look.vPad * F);
    std::vector<QPainterPath> words(ranges.size());
    QPainterPath all;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // A word can yield several runs, for instance when a fallback font supplies some
        // characters, so glyph indexes must be looked up in their own run's font.
        for (const QGlyphRun& run : layout.glyphRuns(ranges[i].first, ranges[i].second)) {
            const QRawFont raw = run.rawFont();
            const auto indexes = run.glyphIndexes();
            const auto positions = run.positions();
            for (qsizetype g = 0; g < indexes.size(); ++g)
                words[i].addPath(raw.pathForGlyph(indexes[g]).translated(positions[g] + origin));
        }
        all.addPath(words[i]);
    }
    const QColor highlight = FrameRenderer::color(style.highlight, FrameRenderer::systemYellow());
    auto fillWords = [&](QPainter& p) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            // The word begun last sits at spoken - 1; a count of 0 lights none.
            const bool lit = style.look == Look::bold && spoken > 0 && int(i) == spoken - 1;
            p.fillPath(words[i], lit ? highlight : QColor(Qt::white));
        }
    };
    const QPointF shadowOffset(0, 0.04 * F);  // downward
    const double shadowSigma = 0.25 * F / 2;  // a shadow blur radius spans about two deviations

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (style.look) {
        case Look::box: {
            QPainterPath background;
            // Capped at half the shorter side, so the corners cannot overlap.
            const double r = std::min({0.35 * F, size.width() / 2.0, size.height() / 2.0});
            background.addRoundedRect(QRectF(QPointF(0, 0), size), r, r);
            p.fillPath(background, QColor::fromRgbF(0, 0, 0, 0.62f));
            fillWords(p);
            break;
        }
        case Look::bold: {
            // The outline and its shadow are the same whichever word is
            // spoken: drawn once per line (the costly part), then only the
            // words are filled for each spoken count.
            const std::string key = cacheKey(line, -1, style, canvas);
            QImage under;
            // Canvas sizes that differ only in their fractions share a key but can round to
            // different picture sizes; such a hit is not used.
            if (auto hit = cache().get(key); hit && hit->size() == size) {
                under = *hit;
            } else {
                QImage outline = blankLike(size);
                {
                    QPainter o(&outline);
                    o.setRenderHint(QPainter::Antialiasing);
                    // The stroke is centred on the letter's edge, so its inner half is later
                    // covered by the fill: at F = 63 it is 13.86 wide and 6.93 shows outside the
                    // letter.
                    QPen pen(QColor::fromRgbF(0, 0, 0, 0.92f), 0.22 * F);
                    pen.setJoinStyle(Qt::RoundJoin);
                    o.strokePath(all, pen);
                }
                under = blankLike(size);
                {
                    QPainter u(&under);
                    u.drawImage(shadowOffset, shadowOf(outline, 0.5, shadowSigma));
                    u.drawImage(0, 0, outline);
                }
                cache().put(key, under, std::size_t(under.sizeInBytes()));
            }
            p.drawImage(0, 0, under);
            fillWords(p);
            break;
        }
        case Look::minimal: {
            // The words need a layer of their own, because the shadow is made from that layer's
            // alpha and must lie beneath them.
            QImage fill = blankLike(size);
            {
                QPainter o(&fill);
                o.setRenderHint(QPainter::Antialiasing);
                fillWords(o);
            }
            p.drawImage(shadowOffset, shadowOf(fill, 0.8, shadowSigma));
            p.drawImage(0, 0, fill);
            break;
        }
    }
    return image;
}

namespace {

// The picture of the caption showing at a time; null when none shows.
QImage showing(double seconds, const EditProject& project, QSizeF canvas) {
    const CaptionStyle& style = project.captions;
    if (!style.show) return {};
    const auto at = project.caption(seconds);
    if (!at || at->line >= project.captionLines.size()) return {};
    const CaptionLine& line = project.captionLines[at->line];
    if (line.words.empty()) return {};
    // The other looks do not mark the spoken word, so a fixed 0 gives them one cached picture for
    // the whole line instead of one per word.
    const int spoken = style.look == Look::bold ? at->spoken : 0;
    const std::string key = cacheKey(line, spoken, style, canvas);
    if (auto hit = cache().get(key)) return *hit;
    // Two threads missing the same key both draw it; the pictures are equal.
    QImage picture = render(line, spoken, style, canvas);
    // A null picture is not stored, so the next request tries to draw it again.
    if (!picture.isNull()) cache().put(key, picture, std::size_t(picture.sizeInBytes()));
    return picture;
}

}  // namespace

void draw(QImage& frame, double seconds, const EditProject& project, QSizeF canvas) {
    const QImage picture = showing(seconds, project, canvas);
    if (picture.isNull()) return;
    QPainter p(&frame);
    p.drawImage(position(picture.size(), project.captions.position, canvas), picture);
}

QRect bounds(double seconds, const EditProject& project, QSizeF canvas) {
    const QImage picture = showing(seconds, project, canvas);
    if (picture.isNull()) return {};
    // Grows outward to whole pixels, so a fractional corner is still covered.
    return QRectF(position(picture.size(), project.captions.position, canvas), picture.size()).toAlignedRect();
}

std::size_t cacheSize() {
    return cache().size();
}

}  // namespace kivo::CaptionRenderer
