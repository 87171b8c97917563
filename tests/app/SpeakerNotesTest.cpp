#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSlider>

#include "app/SpeakerNotes.h"
#include "doubles/TempDir.h"
#include "platform/SettingsStore.h"

using namespace kivo;

TEST(SpeakerNotes, FirstWindowSitsTopRight) {
    // The design's bottom-left example (0, 0, 1440, 875) → (1060, 415, 340, 420)
    // is a top edge 40 below the top of the usable area.
    EXPECT_EQ(SpeakerNotes::initialFrame(QRect(0, 0, 1440, 875)), QRect(1060, 40, 340, 420));
}

TEST(SpeakerNotes, TextAndSizeSurviveARestart) {
    test::TempDir dir;
    const auto file = dir / "KIVO.conf";
    {
        SettingsStore settings(file);
        NotesView view(settings);
        view.editor()->setPlainText("Intro, then demo");
        view.slider()->setValue(270);
        EXPECT_EQ(view.fontSize(), 27);
        view.setFontSize(100);
        EXPECT_EQ(view.fontSize(), 40) << "at most 40";
        view.setFontSize(1);
        EXPECT_EQ(view.fontSize(), 12) << "at least 12";
        view.setFontSize(27);
    }
    SettingsStore settings(file);
    NotesView view(settings);
    EXPECT_EQ(view.editor()->toPlainText(), "Intro, then demo");
    EXPECT_EQ(view.fontSize(), 27);
    EXPECT_EQ(view.editor()->font().pointSizeF(), 27);
}

TEST(SpeakerNotes, ToggleShowsHidesAndReportsEachTime) {
    test::TempDir dir;
    SettingsStore settings(dir / "KIVO.conf");
    SpeakerNotes notes(settings);
    int reports = 0;
    notes.onVisibilityChange = [&] { ++reports; };
    EXPECT_FALSE(notes.windowID());
    notes.toggle();
    EXPECT_TRUE(notes.isVisible());
    EXPECT_EQ(notes.panel()->windowTitle(), QString::fromUtf8("Speaker Notes — only you can see this"));
    notes.toggle();
    EXPECT_FALSE(notes.isVisible());
    EXPECT_EQ(reports, 2);
    notes.show();
    notes.panel()->close();
    QApplication::processEvents();
    EXPECT_EQ(reports, 4) << "closing by the close button reports once more";
    EXPECT_TRUE(notes.windowID());
}
