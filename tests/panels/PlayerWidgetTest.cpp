/*
 * Drives the player widget through a silent player, first without an item and then with a
 * synthetic one, and judges layout and drawing by pixels read from grabbed images.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "doubles/SyntheticItem.h"
#include "doubles/Wait.h"
#include "panels/PlayerWidget.h"
#include "platform/media/MediaPlayer.h"

namespace kivo {
namespace {

TEST(PlayerWidget, FitsThePictureWithBlackAroundIt) {
    MediaPlayer player({});  // no sound
    PlayerWidget widget(player);
    widget.resize(400, 400);
    QImage empty = widget.grab().toImage();
    EXPECT_EQ(empty.pixelColor(200, 200), QColor(Qt::black));
    EXPECT_FALSE(widget.controlsVisible());  // nothing to control yet

    player.replaceItem(std::make_shared<test::SyntheticItem>(30, 30, 160, 90));
    ASSERT_TRUE(test::spinUntil([&] { return player.currentFrame().isValid(); }));
    // The picture fills the width of 400, so its height is 400 * 90 / 160 = 225. The 175 left over
    // puts its top at 87, half of it rounded down.
    EXPECT_EQ(widget.pictureRect(), QRect(0, 87, 400, 225));

    widget.show();
    QImage shot = widget.grab().toImage();
    EXPECT_EQ(shot.pixelColor(200, 150), QColor(40, 40, 200));  // the picture (BGRA 200,40,40)
    EXPECT_EQ(shot.pixelColor(200, 40), QColor(Qt::black));     // above it
    EXPECT_TRUE(widget.controlsVisible());                      // paused: controls stay
}

TEST(PlayerWidget, TimeTextTable) {
    // Seconds are cut, not rounded: 65.9 reads 1:05. Hours show once there are any (3725 is 3600 +
    // 120 + 5), and a negative time counts as zero.
    const std::vector<std::tuple<double, double, const char*>> cases = {
        {0, 0, "0:00 / 0:00"}, {65.9, 200, "1:05 / 3:20"}, {3725, 7200, "1:02:05 / 2:00:00"}, {-1, 10, "0:00 / 0:10"}};
    for (auto [t, d, text] : cases) EXPECT_EQ(PlayerWidget::timeText(t, d), text);
}

}  // namespace
}  // namespace kivo
