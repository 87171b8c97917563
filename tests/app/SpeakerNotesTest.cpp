/*
 * Checks the speaker notes: where the window first appears, that text and font size are kept in
 * the settings file, and that showing and hiding are reported. The saved values are tested by
 * building a second store and view on the same file after the first pair is gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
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
        // The inner scope destroys the view and then its store before the file is opened again, as
        // a restart would.
        SettingsStore settings(file);
        NotesView view(settings);
        view.editor()->setPlainText("Intro, then demo");
        // The slider counts tenths of a pixel, so 270 means size 27.
        view.slider()->setValue(270);
        EXPECT_EQ(view.fontSize(), 27);
        view.setFontSize(100);
        EXPECT_EQ(view.fontSize(), 40) << "at most 40";
        view.setFontSize(1);
        EXPECT_EQ(view.fontSize(), 12) << "at least 12";
        // Goes back to 27, since the limit checks above left the size at 12.
        view.setFontSize(27);
    }
    SettingsStore settings(file);
    NotesView view(settings);
    EXPECT_EQ(view.editor()->toPlainText(), "Intro, then demo");
    EXPECT_EQ(view.fontSize(), 27);
    EXPECT_EQ(view.editor()->font().pixelSize(), 27) << "pixels, as the rest of the interface";
    view.resize(340, 420);
    const QImage shot = view.grab().toImage();
    if (const char* out = std::getenv("KIVO_SNAPSHOT_DIR")) shot.save(QString(out) + "/notes.png");
    // A pixel close to the top right corner, used as a sample of the background.
    const QColor background = shot.pixelColor(shot.width() - 3, 3);
    const QColor window = view.palette().color(QPalette::Window);
    // The soft yellow at 35 % over the window's own background.
    EXPECT_NEAR(background.red(), 0.35 * 254 + 0.65 * window.red(), 2);
    EXPECT_NEAR(background.blue(), 0.35 * 199 + 0.65 * window.blue(), 2);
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
    // The show before this is the third report and the close the fourth. The window is kept, so
    // its ID remains.
    notes.panel()->close();
    QApplication::processEvents();
    EXPECT_EQ(reports, 4) << "closing by the close button reports once more";
    EXPECT_TRUE(notes.windowID());
}
