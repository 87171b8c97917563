/*
 * Tests the shapes group through the real binary, by its printed lines and the picture strip it
 * writes, and then the synthetic log by calling syntheticLog directly.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <nlohmann/json.hpp>

#include "doubles/TempDir.h"
#include "selftest/ShapesCheck.h"
#include "selftest/SyntheticLog.h"

using namespace kivo;

TEST(ShapesCheck, PrintsSixteenChecksAndWritesTheStrip) {
    test::TempDir dir;
    auto png = dir / "s.png";
    QProcess kivo;
    kivo.start(KIVO_BINARY, {"--selftest", "shapes", QString::fromStdString(png.string())});
    ASSERT_TRUE(kivo.waitForFinished(600000));
    QString out = QString::fromUtf8(kivo.readAllStandardOutput());
    EXPECT_EQ(kivo.exitCode(), 0) << out.toStdString();
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // Sixteen checks and the verdict. Asserted, because the fixed indexes up to 16 below rely on
    // it.
    ASSERT_EQ(lines.size(), 17) << out.toStdString();
    EXPECT_EQ(lines[0], QString::fromUtf8("  ok   Circle 200×200: center inside"));
    EXPECT_EQ(lines[13], QString::fromUtf8("  ok   Hexagon: corner outside (click falls through)"));
    EXPECT_EQ(lines[16], "PASS shapes");

    QImage strip(QString::fromStdString(png.string()));
    // Eight cells of 320 pixels side by side: 8 × 320 = 2560. Cell i is centred on x = 320 * i +
    // 160.
    ASSERT_EQ(strip.size(), QSize(2560, 320));
    // Each cell: blue in the middle, white in its corner.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(strip.pixelColor(320 * i + 160, 160), QColor(0x1D, 0x4E, 0xD8)) << i;
        EXPECT_EQ(strip.pixelColor(320 * i + 2, 2), QColor(Qt::white)) << i;
    }
    // The heart's point is at the bottom: filled just above its tip, not at the top centre.
    EXPECT_EQ(strip.pixelColor(320 * 7 + 160, 50 + 180), QColor(0x1D, 0x4E, 0xD8));
    // The heart is the last cell, so both probes are at x 2240 + 160 = 2400: white at y 62,
    // between the lobes, and blue at y 230.
    EXPECT_EQ(strip.pixelColor(320 * 7 + 160, 62), QColor(Qt::white));
}

TEST(SyntheticLog, FixedTwentySecondTake) {
    EventLog a = SelfTest::syntheticLog();
    EventLog b = SelfTest::syntheticLog();
    EXPECT_EQ(a, b);
    b.events.clear();
    EXPECT_EQ(SelfTest::syntheticLog(), a);  // independent values
    // Asserted before events 9 and 6 are indexed.
    ASSERT_EQ(a.events.size(), 10u);
    EXPECT_EQ(a.events[9].button, "right");
    EXPECT_EQ(a.events[6].type, EventLog::Event::Kind::drag);
    // The first event's position, which is the middle of the captured area.
    EXPECT_EQ(a.normalized(756, 491, 0.5), QPointF(0.5, 0.5));
    // Comparing text also fixes the key order and that whole coordinates print without a decimal
    // point.
    EXPECT_EQ(Json::compact(a.events[0].toJson()), R"({"t":0.5,"type":"move","x":756,"y":491})");
}
