/*
 * Checks the settings window against a fake panel state: what the controls write into it, what
 * they show when it changes, and how the pages are laid out. Each window test builds its own state
 * before the window that takes it, then finds the controls by object name, so renaming one in the
 * panel breaks the lookup here. The version text and the choice of the first tab are plain static
 * functions and need no window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "FakePanelState.h"
#include "doubles/CloseShortcut.h"
#include "panels/SettingsView.h"
#include "ui/SegmentedControl.h"

using namespace kivo;
using test::FakePanelState;

namespace {
// The folder the application would hand the window; only shown, never made.
const std::filesystem::path savedTo = "/srv/recordings of Ada/KIVO";
}  // namespace

// Each part falls back by itself: a missing first part becomes "dev", a missing second one "0",
// and the other is kept as given.
TEST(AppVersion, MissingPartsFallBack) {
    EXPECT_EQ(AppVersion::display(std::nullopt, std::nullopt), "dev (0)");
    EXPECT_EQ(AppVersion::display(std::string("2.0"), std::nullopt), "2.0 (0)");
    EXPECT_EQ(AppVersion::display(std::string("1.4"), std::string("27")), "1.4 (27)");
}

TEST(SettingsView, OpensOnAccountOnlyWhenSignedOutAndTheTabExists) {
    EXPECT_EQ(SettingsView::initialTab(false, true), "account");
    EXPECT_EQ(SettingsView::initialTab(true, true), "general");
    EXPECT_EQ(SettingsView::initialTab(false, false), "general");
}

TEST(GeneralSettings, ControlsWriteTheStateAndFollowIt) {
    FakePanelState s;
    SettingsView window(s, savedTo);
    EXPECT_EQ(window.width(), 500);
    auto* quality = window.findChild<SegmentedControl*>("qualityPicker");
    EXPECT_EQ(quality->selected(), 1) << "4K by default";
    // Emitting the signal stands in for a pick by the user. Index 0 maps to hd1080 and 1 to uhd4k,
    // so the order of the segments matters.
    emit quality->picked(0);
    EXPECT_EQ(s.quality(), Quality::hd1080);
    emit quality->picked(1);
    EXPECT_EQ(s.quality(), Quality::uhd4k);
    auto* countdown = window.findChild<QCheckBox*>("countdownToggle");
    EXPECT_TRUE(countdown->isChecked());
    countdown->click();
    EXPECT_FALSE(s.countdown());
    // The other direction: the state changes behind the window's back. The checkbox is read
    // without running the event loop, so it has to follow within this call.
    s.editChoices([&](PanelChoices& c) { c.clickHighlights = false; });
    EXPECT_FALSE(window.findChild<QCheckBox*>("clicksToggle")->isChecked());
    EXPECT_EQ(window.findChild<QPushButton*>("savedTo")->text(), "/srv/recordings of Ada/KIVO");
    EXPECT_EQ(window.findChild<QPushButton*>("showLogs")->text(), "Show in Folder");
}

TEST(GeneralSettings, ShortcutsUseLinuxKeyNames) {
    FakePanelState s;
    GeneralSettings general(s, savedTo);
    QStringList texts;
    for (auto* l : general.findChildren<QLabel*>()) texts << l->text();
    // The list is searched for whole strings, so each shortcut must be the entire text of a label,
    // not a part of a longer one.
    for (const char* key : {"Alt+Shift+L", "Alt+Shift+P", "Alt+Shift+R", "Alt+Shift+C", "Alt+Shift+D"})
        EXPECT_TRUE(texts.contains(key)) << key;
}

TEST(SettingsView, SnapshotIs500WideWithItsBlueLinks) {
    FakePanelState s;
    SettingsView window(s, savedTo);
    window.resize(window.sizeHint());
    window.show();
    const QImage shot = window.grab().toImage();
    if (const char* out = std::getenv("KIVO_SNAPSHOT_DIR")) shot.save(QString(out) + "/settings.png");
    EXPECT_EQ(shot.width(), 500 * shot.devicePixelRatio());
    EXPECT_GE(window.height(), 520);
    auto* link = window.findChild<QPushButton*>("savedTo");
    // Widget coordinates are logical while the grabbed image counts device pixels, so both the
    // corner and the size are scaled. At a ratio of 2, a link at x 30 starts at pixel 60.
    const QRect linkArea(link->mapTo(&window, QPoint(0, 0)) * shot.devicePixelRatio(),
                         link->size() * shot.devicePixelRatio());
    int blue = 0;
    for (int y = linkArea.top(); y <= linkArea.bottom(); ++y)
        for (int x = linkArea.left(); x <= linkArea.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Adds one for each pixel that is strongly blue and low in red. White or light grey
            // fails on red, black on blue, so only coloured text counts.
            blue += c.blue() > 150 && c.red() < 120;
        }
    EXPECT_GT(blue, 10) << "the library path is drawn as a blue link";
}

TEST(SettingsView, CtrlWClosesIt) {
    FakePanelState s;
    SettingsView window(s, savedTo);
    window.present();
    test::expectCtrlWCloses(window);
}

// The sections of a page line up: every labelled row's field starts at one
// edge, however long the labels of each section are.
TEST(SettingsView, FieldsOfAllSectionsStartAtOneEdge) {
    FakePanelState s;
    SettingsView window(s, savedTo);
    auto* page = new QWidget;
    // settingsSection hands its form back through this pointer, so rows can be added only after
    // the call.
    QFormLayout* first = nullptr;
    QFormLayout* second = nullptr;
    auto* column = new QVBoxLayout(page);
    column->addWidget(settingsSection("First", first));
    column->addWidget(settingsSection("Second", second));
    first->addRow("A label of some length", new QLabel("one"));
    second->addRow("Short", new QLabel("two"));
    window.setAccountPage(page);
    window.present();
    for (QWidget* tab : {window.widget(0), window.widget(1)}) {
        SCOPED_TRACE(tab->objectName().toStdString());
        window.setCurrentWidget(tab);
        // Lets the newly shown tab finish its layout before positions are read from it.
        QApplication::processEvents();
        std::vector<int> edges;
        for (auto* form : tab->findChildren<QFormLayout*>())
            for (int row = 0; row < form->rowCount(); ++row)
                if (form->itemAt(row, QFormLayout::LabelRole))
                    if (QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole); field && field->widget())
                        edges.push_back(field->widget()->mapTo(tab, QPoint()).x());
        // Guards the comparison below: with no edge front() would be invalid, and a single one
        // would always equal itself.
        ASSERT_GE(edges.size(), 2u);
        for (int x : edges) EXPECT_EQ(x, edges.front());
    }
}
