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

// A picture drawn for the view's size (a few pixels over, as the canvas
// rounds) is shown as it is, without a scaled copy per picture; any other
// picture is scaled to fit. Both fill the view.
TEST(PlayerLayerView, ShowsAPictureDrawnForItsSizeWithoutScalingIt) {
    struct Row {
        QSize picture;
        bool scaled;
    };
    for (const Row& row : std::vector<Row>{
             {{322, 182}, false},
             {{320, 180}, false},
             {{640, 360}, true},
             {{318, 180}, true},
         }) {
        MediaPlayer player({});
        PlayerLayerView view(player);
        view.resize(QSize(320, 180) / view.devicePixelRatioF());
        player.replaceItem(std::make_shared<test::SyntheticItem>(30, 30, row.picture.width(), row.picture.height()));
        ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }));
        const QImage shown = view.grab().toImage();
        EXPECT_EQ(!view.scaledPicture().isNull(), row.scaled) << row.picture.width();
        for (QPoint at : {QPoint(160, 90), QPoint(10, 90), QPoint(310, 90), QPoint(160, 5), QPoint(160, 175)})
            EXPECT_EQ(shown.pixelColor(at), QColor(40, 40, 200))
                << row.picture.width() << " at " << at.x() << "," << at.y();
    }
    struct Fit {
        QSize image, pixels;
        bool drawn;
    };
    for (const Fit& fit : std::vector<Fit>{{{1092, 614}, {1088, 612}, true},
                                           {{1088, 612}, {1088, 612}, true},
                                           {{1920, 1080}, {1088, 612}, false},
                                           {{1086, 612}, {1088, 612}, false},
                                           {{1088, 630}, {1088, 612}, false}})
        EXPECT_EQ(PlayerLayerView::drawnForSize(fit.image, fit.pixels), fit.drawn) << fit.image.width();
}

}  // namespace
}  // namespace kivo
