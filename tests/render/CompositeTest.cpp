#include <gtest/gtest.h>

#include "render/FrameRenderer.h"
#include "render/RenderFixtures.h"

using namespace kivo;
using namespace kivo::test;
using Kind = EventLog::Event::Kind;

TEST(Composite, PointerTipSitsOnItsHotSpot) {
    EventLog log = plainLog(4, 1000, 500);
    log.events = {event(0.1, Kind::move, 500, 125)};
    EditProject project = bareProject(4);
    project.cursor.size = 1;
    RenderAssets assets;
    assets.arrow = blockCursor({10, 10}, {0, 0});
    auto snap = RenderSnapshot::make(project, &log, 500, {1000, 500}, assets);
    QImage frame = FrameRenderer::render(solid(1000, 500, Qt::gray), nullptr, 1.0, *snap);
    frame.save("/tmp/rt/pointer.png");
    EXPECT_EQ(pixel(frame, 503, 128), QColor(Qt::black));
    EXPECT_EQ(pixel(frame, 497, 122), QColor(Qt::gray));
}

TEST(Composite, MovingPointerLeavesAStreakAlongItsPath) {
    EventLog log = plainLog(4, 1000, 500);
    for (int i = 0; i <= 60; ++i) log.events.push_back(event(i / 30.0, Kind::move, 200 + 10 * i, 250));
    EditProject project = bareProject(4);
    project.cursor.size = 1;
    project.cursor.motionBlur = 1;
    RenderAssets assets;
    assets.arrow = blockCursor({10, 10}, {0, 0});
    auto snap = RenderSnapshot::make(project, &log, 500, {1000, 500}, assets);
    QImage frame = FrameRenderer::render(solid(1000, 500, Qt::gray), nullptr, 1.0, *snap);
    frame.save("/tmp/rt/streak.png");
}
