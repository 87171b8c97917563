// The library window's navigation: the grid, the detail, and how the path
// follows the library's selection. The "movies" are files that don't play;
// the views don't need them to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>

#include <fstream>

#include "doubles/CloseShortcut.h"
#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "library/LibraryStore.h"
#include "library/ThumbnailCache.h"
#include "panels/LibraryGrid.h"
#include "panels/LibraryView.h"
#include "panels/LibraryWindow.h"
#include "panels/RecordingCard.h"
#include "panels/RecordingDetail.h"
#include "ui/ElidedLabel.h"
#include "ui/WindowPlacement.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

class LibraryViewTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }

    void add(const std::string& name) {
        // Each file is born after the one before (the library orders by birth
        // time): one born in the same tick as the last is made again.
        for (;;) {
            std::ofstream(folder / name) << "not a movie";
            const QFileInfo info(QString::fromStdString((folder / name).string()));
            const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
            if (!lastBirth.isValid() || born > lastBirth) {
                lastBirth = born;
                return;
            }
            fs::remove(folder / name);
        }
    }
    void reload(std::optional<fs::path> select = {}) {
        if (select)
            test::wait(store->reload(*select));
        else
            test::wait(store->reload());
        ASSERT_TRUE(test::settle());  // the queued selection news
    }
    std::unique_ptr<LibraryView> makeView() {
        LibraryContext context;
        context.library = store.get();
        context.thumbnails = &cache;
        context.showSettings = [this] { ++settingsShown; };
        auto view = std::make_unique<LibraryView>(context);
        view->resize(1000, 640);
        return view;
    }

    test::TempDir dir;
    fs::path folder = dir / "library";
    ThumbnailCache cache{dir / "cache"};
    std::unique_ptr<LibraryStore> store = std::make_unique<LibraryStore>(dir / "library");
    int settingsShown = 0;
    QDateTime lastBirth;
};

TEST_F(LibraryViewTest, EmptyLibraryShowsTheEmptyStateUnderTheBanner) {
    reload();
    auto view = makeView();
    view->show();
    EXPECT_FALSE(view->emptyState()->isHidden());
    EXPECT_EQ(view->emptyState()->findChild<QLabel*>("emptyTitle")->text(), "No recordings yet");
    EXPECT_EQ(view->emptyState()->findChild<QLabel*>("emptyDescription")->text(),
              "Start one from the menu bar or press Alt+Shift+L.");
    EXPECT_FALSE(view->banner()->isHidden());  // nobody signed in
    // The banner's button stays reachable over the empty state.
    view->banner()->findChild<QPushButton*>("bannerSignIn")->click();
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(view->title(), "Library");

    add("KIVO A.mp4");
    reload();
    EXPECT_TRUE(view->emptyState()->isHidden());
    EXPECT_EQ(view->grid()->cards().size(), 1u);
}

TEST_F(LibraryViewTest, PathFollowsTheSelection) {
    add("KIVO A.mp4");
    add("KIVO B.mp4");
    reload();
    auto view = makeView();
    store->setSelection(std::nullopt);
    ASSERT_TRUE(test::settle());
    view->show();
    ASSERT_FALSE(view->path());

    // A card click selects and opens.
    auto cards = view->grid()->cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->recording().url.filename(), "KIVO B.mp4");
    emit cards[1]->clicked();
    EXPECT_EQ(view->path(), folder / "KIVO A.mp4");
    EXPECT_EQ(store->selection(), folder / "KIVO A.mp4");
    ASSERT_TRUE(view->detail());
    EXPECT_EQ(view->title(), "KIVO A");

    // Selected elsewhere: the detail moves; the same selection or a file
    // outside the list changes nothing.
    RecordingDetail* detail = view->detail();
    store->setSelection(folder / "KIVO A.mp4");
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(view->detail(), detail);
    store->setSelection(folder / "elsewhere.mp4");
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(view->path(), folder / "KIVO A.mp4");
    store->setSelection(folder / "KIVO B.mp4");
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(view->path(), folder / "KIVO B.mp4");
    ASSERT_TRUE(view->detail());
    EXPECT_EQ(view->detail()->recording().url, folder / "KIVO B.mp4");

    // Back to the grid; showing the view again opens the selection.
    view->goBack();
    EXPECT_FALSE(view->path());
    EXPECT_EQ(view->detail(), nullptr);
    view->hide();
    view->show();
    EXPECT_EQ(view->path(), folder / "KIVO B.mp4");
}

TEST_F(LibraryViewTest, RecordingRemovedOutsideShowsItIsGone) {
    add("KIVO A.mp4");
    add("KIVO B.mp4");
    reload();
    auto view = makeView();
    view->show();
    view->openRecording(folder / "KIVO A.mp4");
    ASSERT_TRUE(view->detail());

    fs::remove(folder / "KIVO A.mp4");
    store->setSelection(std::nullopt);
    reload();
    EXPECT_EQ(view->path(), folder / "KIVO A.mp4");  // unchanged until the user goes back
    EXPECT_EQ(view->detail(), nullptr);
    auto* gone = view->findChild<QLabel*>("recordingGone");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->text(), "This recording is gone.");
    view->goBack();
    EXPECT_EQ(view->grid()->cards().size(), 1u);
}

TEST_F(LibraryViewTest, RenameFailuresShowTheAlertAndBlankNamesChangeNothing) {
    add("KIVO A.mp4");
    add("KIVO B.mp4");
    reload(folder / "KIVO A.mp4");
    auto view = makeView();
    view->show();
    ASSERT_TRUE(view->detail());
    RecordingDetail* detail = view->detail();

    // Blank: the sheet closes, nothing changes, nothing is reported.
    detail->beginRename();
    ASSERT_TRUE(detail->renameSheet());
    EXPECT_EQ(detail->renameField()->text(), "KIVO A");
    detail->renameField()->setText("   ");
    detail->renameSheet()->findChild<QPushButton*>("renameConfirm")->click();
    ASSERT_TRUE(test::spinUntil([&] { return !detail->working(); }) && test::settle());
    EXPECT_TRUE(fs::exists(folder / "KIVO A.mp4"));
    EXPECT_FALSE(detail->errorText());

    // Onto another recording's name: the alert, and both files stay.
    detail->beginRename();
    detail->renameField()->setText("KIVO B");
    detail->renameSheet()->findChild<QPushButton*>("renameConfirm")->click();
    ASSERT_TRUE(test::spinUntil([&] { return detail->errorText().has_value(); }));
    ASSERT_TRUE(detail->errorAlert());
    EXPECT_EQ(detail->errorAlert()->text(), "Something went wrong");
    EXPECT_EQ(detail->errorAlert()->informativeText(), *detail->errorText());
    EXPECT_TRUE(fs::exists(folder / "KIVO A.mp4"));
    EXPECT_TRUE(fs::exists(folder / "KIVO B.mp4"));
    detail->errorAlert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(detail->errorText());
    EXPECT_EQ(view->detail(), detail);

    // Signed out, the share control asks for a sign-in and opens the settings.
    ASSERT_TRUE(detail->shareControl());
    EXPECT_EQ(detail->shareControl()->text(), "Sign In to Share");
    detail->shareControl()->click();
    EXPECT_EQ(settingsShown, 1);
}

// The alert of a failed rename keeps a long quoted name inside the box (it
// breaks where it must), and a name of dots alone is told, not ignored.
TEST_F(LibraryViewTest, ARenameAlertKeepsALongNameInsideItsBox) {
    const std::string name(200, 'W');
    add(name + ".mp4");
    reload(folder / (name + ".mp4"));
    auto view = makeView();
    view->show();
    RecordingDetail* detail = view->detail();
    ASSERT_TRUE(detail);
    detail->beginRename();
    ASSERT_TRUE(detail->renameSheet());
    detail->renameField()->setText("..");
    detail->renameSheet()->findChild<QPushButton*>("renameConfirm")->click();
    ASSERT_TRUE(test::spinUntil([&] { return detail->errorText().has_value(); })) << "the rename said nothing";
    EXPECT_TRUE(detail->errorText()->contains("dots alone")) << detail->errorText()->toStdString();
    EXPECT_TRUE(fs::exists(folder / (name + ".mp4")));

    QMessageBox* alert = detail->errorAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(test::waitShown(*alert) && test::settle());
    auto* label = alert->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->wordWrap());
    // Laid out as the label draws it: no line is wider than the label.
    const int width = label->contentsRect().width();
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        EXPECT_LE(line.naturalTextWidth(), width) << "line " << lines << " runs off the box";
        ++lines;
    }
    layout.endLayout();
    EXPECT_GT(lines, 1);
    EXPECT_LE(alert->frameGeometry().width(), alert->screen()->availableGeometry().width());
    // What it says is the sentence itself, whatever the places to break.
    EXPECT_EQ(label->text().remove(QChar(0x200B)), *detail->errorText());
    alert->button(QMessageBox::Ok)->click();
}

// The window keeps the size it was given whatever the names in it: the
// longest name a file may have is elided in the card and the title.
TEST_F(LibraryViewTest, ALongNameNeverWidensTheWindow) {
    const std::string name = std::string(246, 'W') + ".mp4";  // 250 bytes, with ".kivo" at the limit
    add(name);
    reload();
    LibraryContext context;
    context.library = store.get();
    context.thumbnails = &cache;
    LibraryWindow window(context);
    window.show();
    ASSERT_TRUE(test::waitShown(window) && test::settle());
    const QSize given = window.size();
    ASSERT_EQ(given, QSize(1000, 640));

    LibraryView* view = window.findChild<LibraryView*>();
    ASSERT_TRUE(view);
    auto cards = view->grid()->cards();
    ASSERT_EQ(cards.size(), 1u);
    emit cards[0]->clicked();
    ASSERT_TRUE(view->detail());
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(view->title(), QString::fromStdString(name.substr(0, name.size() - 4)));
    EXPECT_EQ(window.size(), given);
    EXPECT_LE(window.minimumSizeHint().width(), given.width());
    auto* title = window.findChild<ElidedLabel*>("libraryTitle");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("…"))) << title->text().toStdString();
    EXPECT_LE(title->width(), given.width());
    view->goBack();
    ASSERT_TRUE(test::settle());
    cards = view->grid()->cards();
    ASSERT_EQ(cards.size(), 1u);
    auto* cardName = cards[0]->findChild<ElidedLabel*>("cardName");
    ASSERT_TRUE(cardName);
    EXPECT_TRUE(cardName->text().endsWith(QStringLiteral("…"))) << cardName->text().toStdString();
    EXPECT_LE(cardName->width(), cards[0]->width());
    EXPECT_EQ(window.size(), given);
}

TEST_F(LibraryViewTest, TheWindowOpensOnThePointerScreenAndCtrlWClosesIt) {
    LibraryContext context;
    context.library = store.get();
    context.thumbnails = &cache;
    LibraryWindow window(context);
    window.present();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), WindowPlacement::onPointerScreen(window.size()).topLeft());
    test::expectCtrlWCloses(window);
}

}  // namespace
}  // namespace kivo
