// The control panel as a window on the suite's X display (1920 x 1080).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QWindow>

#include "../FakePanelState.h"
#include "doubles/Wait.h"
#include "panels/ControlPanel.h"
#include "panels/ControlPanelPicker.h"
#include "platform/UserText.h"

using namespace kivo;
using test::FakePanelState;

namespace {

bool panelHasDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

bool panelWindowShown(const QWidget& w) {
    return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed();
}

}  // namespace

// The error line says the whole sentence in every mode and source, however
// tall the rows above it are: nothing of it is cut or scrolled out of view.
TEST(ControlPanelOnScreen, TheErrorLineShowsItsWholeSentence) {
    if (!panelHasDisplay()) GTEST_SKIP() << "needs the X display";
    for (bool banner : {false, true})
        for (RecordMode mode : allRecordModes())
            for (SourceKind kind : allSourceKinds()) {
                SCOPED_TRACE(std::string(toString(mode)) + " " + std::string(toString(kind)) +
                             (banner ? " with the banner" : ""));
                FakePanelState s;
                s.setWindows({{}});
                s.setNeedsScreenPermission(banner);
                s.editChoices([&](PanelChoices& c) {
                    c.mode = mode;
                    c.sourceKind = kind;
                });
                s.setLastError(std::string(UserText::microphoneAccessOffAtStart));
                FixedPanel fixed(s, {});
                fixed.move(200, 100);
                fixed.show();
                ASSERT_TRUE(test::spinUntil([&] { return panelWindowShown(fixed); }));
                QApplication::processEvents();
                auto* line = fixed.panel()->findChild<QLabel*>("errorLine");
                ASSERT_TRUE(line);
                ASSERT_TRUE(line->isVisible());
                EXPECT_EQ(line->text().toStdString(), std::string(UserText::microphoneAccessOffAtStart));
                // Tall enough for every line the sentence wraps into...
                EXPECT_GE(line->height(), line->heightForWidth(line->width()));
                // ...and none of it clipped by the rows, the scroll area or
                // the window.
                EXPECT_EQ(line->visibleRegion().boundingRect(), line->rect());
                const QRect inPanel(line->mapTo(&fixed, QPoint()), line->size());
                EXPECT_TRUE(fixed.viewport()->geometry().contains(inPanel)) << "at y " << inPanel.top();
            }
}

// A window title too long for the picker ends in "…" within the picker, in
// the panel's font measured with fractions; a short one shows whole.
TEST(ControlPanelOnScreen, ALongWindowTitleEndsInAnEllipsis) {
    if (!panelHasDisplay()) GTEST_SKIP() << "needs the X display";
    const std::string longTitle = "Quarterly review of the numbers for every team and every month of the year";
    for (const std::string& title : {longTitle, std::string("Notes")}) {
        SCOPED_TRACE(title);
        FakePanelState s;
        WindowInfo w;
        w.id = 5;
        w.appName = "ffplay";
        w.title = title;
        s.setWindows({w});
        s.editChoices([&](PanelChoices& c) {
            c.mode = RecordMode::screen;
            c.sourceKind = SourceKind::window;
            c.windowID = 5;
        });
        FixedPanel fixed(s, {});
        fixed.show();
        ASSERT_TRUE(test::spinUntil([&] { return panelWindowShown(fixed); }));
        QApplication::processEvents();
        auto* picker = fixed.panel()->findChild<ControlPanelPicker*>("windowPicker");
        ASSERT_TRUE(picker);
        const QString full = QString::fromUtf8("ffplay – ") + QString::fromStdString(title);
        ASSERT_EQ(picker->currentText(), full);
        const QString shown = picker->shownText();
        if (title == longTitle) {
            ASSERT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
            EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_GT(shown.size(), 8) << "as much as fits is kept";
        } else {
            EXPECT_EQ(shown, full);
        }
        // What the picker draws is that text, whole: the same as a plain
        // picker drawing it in the same size and font.
        QComboBox plain;
        plain.setFont(picker->font());
        plain.setPalette(picker->palette());
        plain.addItem(shown);
        plain.setFixedSize(picker->size());
        plain.setAttribute(Qt::WA_DontShowOnScreen);
        plain.show();
        // Inside the frame (its corners show what lies behind each picker).
        const QRect inside = picker->rect().adjusted(3, 3, -3, -3);
        auto drawn = [&](QWidget* widget) {
            return widget->grab(inside).toImage().convertToFormat(QImage::Format_RGB32);
        };
        EXPECT_EQ(drawn(picker), drawn(&plain)) << "the label is drawn cut, not shortened";
    }
}
