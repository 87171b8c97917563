#include "editor_ui/EditorPreview.h"

#include <gtest/gtest.h>

#include <QImage>

#include "doubles/GatedItem.h"
#include "doubles/SyntheticItem.h"
#include "doubles/Wait.h"
#include "platform/media/MediaPlayer.h"

namespace kivo {
namespace {

using test::spinUntil;

// What the view paints at its centre.
QColor centre(QWidget& view) {
    return view.grab().toImage().pixelColor(view.width() / 2, view.height() / 2);
}

// A rebuild (a new item and a seek into it) and a plain seek both leave the
// last picture painted until the new one is ready, never a black frame.
TEST(PlayerLayerView, PaintsTheLastPictureWhileTheNextIsOnItsWay) {
    MediaPlayer player({});
    PlayerLayerView view(player);
    view.resize(320, 180);
    player.replaceItem(std::make_shared<test::SyntheticItem>(300, 30, 64, 36));
    ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }));
    const QColor shown = centre(view);
    ASSERT_NE(shown, QColor(Qt::black));

    auto gated = std::make_shared<test::GatedItem>(300, 30, 64, 36);
    test::GatedItem::Opener opener{*gated};
    player.replaceItem(gated);
    auto rebuilt = player.seek(3);
    ASSERT_TRUE(spinUntil([&] { return gated->asked(); }));
    EXPECT_EQ(centre(view), shown) << "rebuild";
    gated->open();
    ASSERT_TRUE(spinUntil([&] { return test::SyntheticItem::frameNumber(player.currentFrame()) == 90; }));

    gated->close();
    auto seeking = player.seek(7);
    ASSERT_TRUE(spinUntil([&] { return gated->asked(); }));
    EXPECT_EQ(test::SyntheticItem::frameNumber(player.currentFrame()), 90);
    EXPECT_EQ(centre(view), shown) << "seek";
    gated->open();
    ASSERT_TRUE(spinUntil([&] { return test::SyntheticItem::frameNumber(player.currentFrame()) == 210; }));

    // Without an item there is nothing to show.
    player.replaceItem(nullptr);
    EXPECT_EQ(centre(view), QColor(Qt::black));
}

}  // namespace
}  // namespace kivo
