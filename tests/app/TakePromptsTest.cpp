// The standard questions of a take: awaited while the event loop goes on,
// never run in a loop of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <optional>

#include <qcoro/qcorotask.h>

#include "app/MessageBoxPrompts.h"
#include "doubles/FakeDesktop.h"

using namespace kivo;

namespace {

// Finds the question through Qt's own window list, as the prompts hand out no box. Hidden boxes
// are passed over, since an answered one may outlive its click; null means none is showing.
QMessageBox* openBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Runs up to the await and returns to the test with `answer` still empty; the click resumes it.
// `prompts` and `answer` are references, so both must outlive the coroutine.
QCoro::Task<void> ask(TakePrompts& prompts, bool discard, std::optional<bool>& answer) {
    auto asking = discard ? prompts.confirmDiscard() : prompts.confirmDiskSpace(1'500'000'000);
    answer = co_await asking;
}

}  // namespace

TEST(TakePrompts, QuestionsAreAwaitedAndAnsweredByTheirButtons) {
    struct Row {
        bool discard;
        const char* button;
        bool answer;
    };
    // Both buttons of both questions: `discard` picks the question, `answer` is what its button
    // must yield. "Cancel", for instance, belongs to the disk space question and gives false.
    const Row rows[] = {
        {true, "Discard", true},
        {true, "Keep Recording", false},
        {false, "Record Anyway", true},
        {false, "Cancel", false},
    };
    auto prompts = std::make_unique<MessageBoxPrompts>();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        std::optional<bool> answer;
        auto running = ask(*prompts, r.discard, answer);
        // The caller goes on at once; the box waits on the main loop.
        EXPECT_FALSE(answer);
        ASSERT_TRUE(test::spinUntil([] { return openBox() != nullptr; }));
        QMessageBox* box = openBox();
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == r.button) button = b;
        // Stops here if the label has changed, before the click below would go through a null
        // pointer.
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, r.answer);
        // The old box must be gone before the next row, or openBox could return it in place of the
        // new question.
        ASSERT_TRUE(test::spinUntil([] { return openBox() == nullptr; }));
    }
}

TEST(TakePrompts, TheFailureAlertIsShownWithoutHoldingTheCaller) {
    auto prompts = std::make_unique<MessageBoxPrompts>();
    prompts->showFailure("The video file couldn't be written: disk full");
    QMessageBox* box = openBox();
    // No event loop turn comes before this, so the alert has to be visible by the time showFailure
    // returns.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Recording failed");
    EXPECT_EQ(box->informativeText(), "The video file couldn't be written: disk full");
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(test::spinUntil([] { return openBox() == nullptr; }));
}
