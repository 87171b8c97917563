#include "selftest/AudioCheck.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

using namespace kivo;
using namespace kivo::SelfTest;

TEST(AudioCheck, AverageIsAPowerMeanOverTheWindowsInRange) {
    const std::vector<double> levels{-20, -20, -100, -100, -10};  // windows at 0, 0.05 … 0.2 s
    EXPECT_NEAR(averageLevel(levels, {0, 0.05}), -20, 1e-9);
    // Both ends included; powers are averaged, not decibels.
    EXPECT_NEAR(averageLevel(levels, {0.1, 0.2}), 10 * std::log10((2e-10 + 0.1) / 3), 1e-9);
    EXPECT_EQ(averageLevel(levels, {5, 6}), -100);      // beyond the end
    EXPECT_EQ(averageLevel(levels, {0.3, 0.1}), -100);  // an empty pause window
}

TEST(AudioCheck, VolumeIsReadOffTheEnvelope) {
    MusicTrack music;
    music.file = "song.m4a";
    music.volume = 0.5;
    music.fadeIn = 0;
    music.fadeOut = 0;
    auto envelope = music.envelope(10, {{1, 2.5}, {4.5, 6}});
    EXPECT_NEAR(volumeAt(envelope, 1.75), 0.15, 1e-12);              // inside speech
    EXPECT_NEAR(volumeAt(envelope, 3.5), 0.5, 1e-12);                // a pause clear of both ramps
    EXPECT_NEAR(volumeAt(envelope, 2.8), 0.15 + 0.35 * 0.5, 1e-12);  // halfway up the ramp after speech

    EXPECT_EQ(volumeAt({}, 1), 0);
    EXPECT_EQ(volumeAt({{1, 0.4}, {2, 0.2}}, 0.5), 0.4);  // before the first point
    EXPECT_EQ(volumeAt({{1, 0.4}, {2, 0.2}}, 3), 0.2);    // after the last
}

TEST(AudioCheck, OnsetIsTheFirstWindowAboveTheFloor) {
    EXPECT_EQ(onsetIndex({-90, -80, -30, -20}, -50), 2);
    EXPECT_EQ(onsetIndex({-90, -80}, -50), 0);
    EXPECT_EQ(onsetIndex({}, -50), 0);
}

TEST(AudioCheck, BrightSamplesCountTheCaptionBandOnly) {
    QImage frame(1152, 720, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(30, 30, 30));
    EXPECT_EQ(brightSamples(frame), 0);

    // White everywhere outside the band counts nothing; the band's edges are
    // x 300-849 and y 560-677, sampled every third pixel (184 x 40).
    QPainter painter(&frame);
    painter.fillRect(0, 0, 1152, 560, Qt::white);
    painter.fillRect(0, 678, 1152, 42, Qt::white);
    painter.fillRect(0, 0, 300, 720, Qt::white);
    painter.fillRect(850, 0, 302, 720, Qt::white);
    painter.end();
    EXPECT_EQ(brightSamples(frame), 0);

    frame.fill(Qt::white);
    EXPECT_EQ(brightSamples(frame), 184 * 40);

    // Each component must exceed 0.8: light grey and a pale yellow don't count.
    struct Case {
        QColor colour;
        int count;
    };
    for (const Case& c :
         {Case{QColor(205, 205, 205), 184 * 40}, Case{QColor(204, 204, 204), 0}, Case{QColor(255, 255, 150), 0}}) {
        frame.fill(c.colour);
        EXPECT_EQ(brightSamples(frame), c.count) << c.colour.name().toStdString();
    }

    // A smaller picture: samples that fall outside it are skipped, not read.
    QImage small(600, 600, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::white);
    EXPECT_EQ(brightSamples(small), 100 * 14);  // x 300…597, y 560…599
}
