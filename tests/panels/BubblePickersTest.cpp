#include <gtest/gtest.h>

#include <QAbstractButton>

#include "panels/Brand.h"
#include "panels/BubblePickers.h"

using namespace kivo;

TEST(OutlinePicker, SwatchesMatchIgnoringCase) {
    EXPECT_TRUE(OutlinePicker::swatchSelected("#1D4ED8", "#1d4ed8"));
    EXPECT_TRUE(OutlinePicker::swatchSelected("none", "NONE"));
    EXPECT_FALSE(OutlinePicker::swatchSelected("#FACC15", "#FACC16"));
    EXPECT_FALSE(OutlinePicker::swatchSelected("#FACC15", "FACC15"));
    EXPECT_EQ(OutlinePicker::swatchValues(),
              (std::vector<std::string>{"none", "#FACC15", "#1D4ED8", "#FFFFFF", "#0B1F4D"}));
}

TEST(OutlinePicker, WellShowsTheColourOrTheBrandYellow) {
    EXPECT_EQ(OutlinePicker::wellColor("none"), Brand::nsYellow());
    EXPECT_EQ(OutlinePicker::wellColor("teal"), Brand::nsYellow());
    EXPECT_EQ(OutlinePicker::wellColor("#336699"), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(OutlinePicker::hex(QColor(0x33, 0x66, 0x99)), "#336699");
    EXPECT_EQ(OutlinePicker::hex(QColor::fromHsvF(0.5, 1, 1)), "#00FFFF") << "any colour model ends as six digits";
}

TEST(OutlinePicker, TappingASwatchWritesItsValue) {
    std::vector<std::string> written;
    OutlinePicker picker("#1d4ed8");
    picker.onPick = [&](const std::string& v) { written.push_back(v); };
    auto* blue = picker.findChild<QAbstractButton*>("#1D4ED8");
    ASSERT_TRUE(blue);
    blue->click();
    picker.findChild<QAbstractButton*>("none")->click();
    EXPECT_EQ(written, (std::vector<std::string>{"#1D4ED8", "none"}));
}

TEST(ShapePicker, EightShapesInOrderAndTappingWritesEvenTheSelectedOne) {
    std::vector<BubbleShape> picked;
    ShapePicker picker(BubbleShape::heart);
    picker.onPick = [&](BubbleShape s) { picked.push_back(s); };
    const auto buttons = picker.findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 8);
    EXPECT_EQ(buttons[3]->toolTip(), "Rounded (4:3)");
    buttons[7]->click();
    buttons[0]->click();
    EXPECT_EQ(picked, (std::vector<BubbleShape>{BubbleShape::heart, BubbleShape::circle}));
}
