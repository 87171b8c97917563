#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/Brand.h"
#include "ui/BubblePickers.h"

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

namespace {

// A window that, like the control panel and the editor's camera tab, builds
// a new picker for every outline it is given.
struct OutlineHost {
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
    OutlinePicker* picker = nullptr;
    std::vector<std::string> written;

    explicit OutlineHost(const std::string& outline) {
        build(outline);
        window.show();
    }
    void build(const std::string& outline) {
        drop();
        picker = new OutlinePicker(outline);
        picker->onPick = [this](const std::string& value) {
            written.push_back(value);
            build(value);
        };
        column->addWidget(picker);
    }
    // Out of the window at once, deleted later: the picker may be inside its
    // own call.
    void drop() {
        if (!picker) return;
        picker->hide();
        column->removeWidget(picker);
        picker->setParent(nullptr);
        picker->deleteLater();
        picker = nullptr;
    }
    QAbstractButton* well() const { return picker->findChild<QAbstractButton*>("well"); }
};

// Runs posted calls and the deletions they ask for, as the event loop does
// (a test outside exec() has to ask for deferred deletes itself).
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

TEST(OutlinePicker, TheWellsChooserWritesLiveAndOutlivesTheRebuildsItCauses) {
    OutlineHost host("none");
    host.well()->click();
    QPointer<QColorDialog> chooser = host.picker->chooser();
    ASSERT_TRUE(chooser);
    EXPECT_FALSE(chooser->isModal());
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_TRUE(chooser->testOption(QColorDialog::DontUseNativeDialog));
    EXPECT_FALSE(chooser->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(chooser->windowTitle(), "Custom outline color");
    EXPECT_EQ(chooser->currentColor(), Brand::nsYellow()) << "no outline starts from the brand yellow";
    EXPECT_TRUE(host.written.empty()) << "opening chooses nothing";

    // Every colour passed is written at once; each write rebuilds the picker
    // and the chooser goes on writing through the new one.
    chooser->setCurrentColor(QColor(0x33, 0x66, 0x99));
    settle();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(host.picker->chooser(), chooser.data());
    chooser->setCurrentColor(QColor::fromHsvF(0.5, 1, 1));
    settle();
    EXPECT_EQ(host.written, (std::vector<std::string>{"#336699", "#00FFFF"}));
    EXPECT_EQ(host.window.findChildren<OutlinePicker*>().size(), 1);
}

TEST(OutlinePicker, TheWellBringsBackTheOpenChooserAndItClosesWithTheLastPicker) {
    OutlineHost host("#1D4ED8");
    host.well()->click();
    QPointer<QColorDialog> chooser = host.picker->chooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->currentColor(), QColor(0x1D, 0x4E, 0xD8));

    // A swatch tapped meanwhile: the well shows the open chooser again, at
    // that colour, without writing it.
    host.picker->findChild<QAbstractButton*>("#FFFFFF")->click();
    settle();
    host.well()->click();
    EXPECT_EQ(host.window.findChildren<QColorDialog*>().size(), 1);
    EXPECT_EQ(chooser->currentColor(), QColor(Qt::white));
    EXPECT_EQ(host.written, (std::vector<std::string>{"#FFFFFF"}));

    // The window shows no outline picker any more (camera card gone, another
    // tab): the chooser has nothing to write to and closes.
    host.drop();
    settle();
    EXPECT_TRUE(chooser.isNull());
    EXPECT_EQ(host.written, (std::vector<std::string>{"#FFFFFF"}));
}
