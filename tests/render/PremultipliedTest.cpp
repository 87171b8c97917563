#include "render/Premultiplied.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdint>
#include <random>

namespace kivo {
namespace {

// Premultiplied pixels of every kind the camera's layer has: runs of
// transparent and of opaque pixels (whole steps of the wide loops and parts
// of them) and soft edges.
QImage pixels(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned kind = (x / 7 + y / 3 + random() % 2) % 4;
            const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : random() % 256;
            auto channel = [&] { return a == 0 ? 0u : uint32_t(random() % (a + 1)); };
            row[x] = a << 24 | channel() << 16 | channel() << 8 | channel();
        }
    }
    return image;
}

QImage byPainter(QImage into, QPoint at, const QImage& layer, QPainter::CompositionMode mode) {
    into.detach();
    QPainter painter(&into);
    painter.setCompositionMode(mode);
    painter.drawImage(at, layer);
    return into;
}

// Both compositions give the painter's bytes, clipped to the picture, for
// sizes that end inside and on the wide loops' steps.
TEST(Premultiplied, GivesThePaintersBytes) {
    struct Case {
        QSize into, layer;
        QPoint at;
    };
    const Case cases[] = {
        {{64, 20}, {64, 20}, {0, 0}},   {{61, 17}, {61, 17}, {0, 0}},   {{50, 30}, {23, 11}, {9, 7}},
        {{50, 30}, {40, 25}, {-5, -3}}, {{50, 30}, {40, 25}, {20, 12}}, {{9, 9}, {3, 40}, {8, 0}},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        const QImage below = pixels(c.into.width(), c.into.height(), seed++);
        const QImage layer = pixels(c.layer.width(), c.layer.height(), seed++);
        QImage ours = below.copy();
        Premultiplied::over(ours, c.at, layer);
        EXPECT_EQ(ours, byPainter(below, c.at, layer, QPainter::CompositionMode_SourceOver)) << c.at.x() << c.at.y();
        if (c.at != QPoint(0, 0)) continue;
        QImage kept = below.copy();
        Premultiplied::keepInside(kept, layer);
        EXPECT_EQ(kept, byPainter(below, c.at, layer, QPainter::CompositionMode_DestinationIn)) << c.into.width();
    }
}

}  // namespace
}  // namespace kivo
