/*
 * Checks the button looks as plain values: the look functions take state flags and return
 * foreground, background, opacity and scale, so these cases need no widget. Two tests build real
 * widgets instead, one to read a bar button's look at rest and one to grab the drawn logo and
 * compare its pixels. The tests share no state.
 */
#include <gtest/gtest.h>

#include "ui/Brand.h"
#include "ui/ButtonStyles.h"
#include "ui/LogoMark.h"

using namespace kivo;

TEST(BarButtonStyle, ColourAndFillFollowActiveDestructiveHoverAndPress) {
    const QColor primary(20, 20, 20);
    // The four flags go to look() in this order; fill is the background's alpha, not a colour.
    struct Row {
        bool active, destructive, hovered, pressed;
        QColor foreground;
        double fill;
    };
    const Row rows[] = {
        {true, true, true, false, Brand::blue(), 0.08},  // active wins over the hovered red
        {false, true, false, false, primary, 0.0},       // destructive without hover: primary
        {false, true, true, false, Brand::systemRed(), 0.08},
        {false, false, false, true, primary, 0.16},        // pressed without hover
        {true, false, false, false, Brand::blue(), 0.08},  // active, not hovered, not pressed
        {false, false, true, false, primary, 0.08},
    };
    for (const auto& r : rows) {
        const auto l = BarButtonStyle::look(r.active, r.destructive, r.hovered, r.pressed, true, primary);
        EXPECT_EQ(l.foreground, r.foreground);
        // QColor stores alpha in limited precision, so 0.08 may not come back exactly; 0.005 still
        // tells 0.08 from 0.16.
        EXPECT_NEAR(l.background.alphaF(), r.fill, 0.005);
        EXPECT_EQ(l.opacity, 1.0);
    }
    EXPECT_EQ(BarButtonStyle::look(false, false, false, false, false, primary).opacity, 0.4);
}

TEST(ButtonStyles, RecordAndBlueStylesStayVisibleWhenDisabledAndShowThePress) {
    // Both functions have the same signature, pressed then enabled, which lets their pointers
    // share one list.
    for (auto look : {&RecordButtonStyle::look, &BlueButtonStyle::look}) {
        const ButtonLook enabled = look(false, true);
        const ButtonLook disabled = look(false, false);
        EXPECT_LT(disabled.opacity, enabled.opacity) << "a disabled button is dimmed";
        EXPECT_GT(disabled.opacity, 0.3) << "but still readable";
        EXPECT_NE(look(true, true).background, enabled.background) << "a press shows";
    }
    EXPECT_LT(RecordButtonStyle::look(true, false).scale, 1.0) << "the pressed look still follows the press";
}

TEST(ButtonStyles, BarButtonHoverIsItsOnlyState) {
    BarButton b("trash", false, true);
    EXPECT_EQ(b.size(), QSize(30, 30));
    EXPECT_FALSE(b.hovering());
    EXPECT_EQ(b.currentLook().foreground, Brand::primary(b.palette()));
}

TEST(LogoMark, DrawnMarkWithoutAnIcon) {
    // The pixel checks below hold only for the drawn mark, so there must be no icon.
    EXPECT_TRUE(LogoMark::appIcon().isNull());
    LogoMark mark(26);
    const QImage img = mark.grab().toImage();
    const double dpr = img.devicePixelRatio();
    // The grab is in device pixels, so the centre of the 26 wide mark, 13, is scaled by the ratio.
    EXPECT_EQ(QColor(img.pixel(13 * dpr, 13 * dpr)), Brand::yellow());
    EXPECT_EQ(QColor(img.pixel(13 * dpr, 2 * dpr)), Brand::blue());
}

TEST(BarButtonStyle, HoverFadeBlendsBetweenTheTwoLooks) {
    const QColor primary(0, 0, 0);
    const auto idle = BarButtonStyle::look(false, true, false, false, true, primary);
    const auto hovered = BarButtonStyle::look(false, true, true, false, true, primary);
    EXPECT_EQ(BarButtonStyle::blend(idle, hovered, 0).foreground, idle.foreground);
    EXPECT_EQ(BarButtonStyle::blend(idle, hovered, 1).foreground, hovered.foreground);
    const auto half = BarButtonStyle::blend(idle, hovered, 0.5);
    EXPECT_NEAR(half.background.alphaF(), 0.04, 0.01);
    // Primary is black with a red of 0, so half way to the hovered look is half of systemRed's
    // red.
    EXPECT_NEAR(half.foreground.redF(), Brand::systemRed().redF() / 2, 0.01);
}
