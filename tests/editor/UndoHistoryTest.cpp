/*
 * Checks how recorded edits become undo steps. Each record carries a name to show, a key that
 * decides merging, the project as it was before the edit, and a time in seconds. Undo takes the
 * current project and hands back the stored one, which makes redo possible. The tests pass the
 * times in themselves, so no test has to wait.
 */
#include <gtest/gtest.h>

#include "editor/UndoHistory.h"

namespace kivo {
namespace {

EditProject withPadding(double padding) {
    EditProject p = EditProject::make(10);
    p.canvas.padding = padding;
    return p;
}

struct Edit {
    const char* key;
    double at;
};

// Records the edits in order (each from the state of the step before) and
// gives the number of undo steps.
std::size_t stepsAfter(const std::vector<Edit>& edits) {
    UndoHistory history;
    double value = 0;
    for (const auto& e : edits) {
        // The edit's key serves as both name and merge key, so two edits here merge by key and
        // time alone.
        history.record(e.key, e.key, withPadding(value), e.at);
        value += 0.01;
    }
    return history.undoCount();
}

TEST(UndoHistory, QuickRepeatsOfOneEditMergeWithinASlidingSecond) {
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::size_t steps;
    };
    // The second is counted from the latest edit, not the first: steps of 0.6 s merge even though
    // the whole drag lasts 1.8 s. A gap of exactly 1.0 s is already too long.
    const std::vector<Case> cases = {
        {"a drag of 1.8 s with pauses under 1 s",
         {{"padding", 0}, {"padding", 0.6}, {"padding", 1.2}, {"padding", 1.8}},
         1},
        {"then a pause of 1.2 s",
         {{"padding", 0}, {"padding", 0.6}, {"padding", 1.2}, {"padding", 1.8}, {"padding", 3.0}},
         2},
        {"another control in between", {{"padding", 0}, {"corners", 0.3}, {"padding", 0.6}}, 3},
        {"exactly one second apart", {{"padding", 0}, {"padding", 1.0}}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(stepsAfter(c.edits), c.steps) << c.what;
}

TEST(UndoHistory, EditsOfDifferentItemsNeverMergeButKeepTheirName) {
    UndoHistory history;
    history.record("zoom-edge", "zoom-edge\nA", withPadding(0), 0);
    // Only 0.2 s after the first edit, yet the key ends in another item, so it starts a second
    // step. The next record has the same key and joins it.
    history.record("zoom-edge", "zoom-edge\nB", withPadding(0.01), 0.2);
    history.record("zoom-edge", "zoom-edge\nB", withPadding(0.02), 0.4);
    EXPECT_EQ(history.undoCount(), 2u);
    EXPECT_EQ(history.undoName(), "zoom-edge");
}

TEST(UndoHistory, UndoAndRedoMoveStatesAndEndTheMerge) {
    UndoHistory history;
    history.record("padding", "padding", withPadding(0), 0);  // now at 0.1
    EditProject current = withPadding(0.1);

    auto back = history.undo(current);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->canvas.padding, 0);
    EXPECT_TRUE(history.canRedo());
    EXPECT_EQ(history.redoName(), "padding");

    // The same edit right after an undo is a new step, and it empties redo.
    history.record("padding", "padding", *back, 0.2);
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undoCount(), 1u);
    // Merging works again from the new step on: 0.3 is 0.1 s after the last record, so the count
    // stays at 1.
    history.record("padding", "padding", withPadding(0.2), 0.3);
    EXPECT_EQ(history.undoCount(), 1u);

    // With nothing recorded, both directions give an empty result instead of failing.
    UndoHistory empty;
    EXPECT_FALSE(empty.undo(current));
    EXPECT_FALSE(empty.redo(current));
}

TEST(UndoHistory, KeepsTheNewest200Steps) {
    UndoHistory history;
    // Two seconds between records keeps them from merging, so 201 records mean 201 steps and the
    // oldest, with padding 0, is dropped.
    for (int i = 0; i < 201; ++i) history.record("padding", "padding", withPadding(i), i * 2.0);
    EXPECT_EQ(history.undoCount(), 200u);
    EditProject current = withPadding(201);
    std::optional<EditProject> last;
    // Undo gives nothing once the steps run out, which ends the loop with the oldest kept state in
    // last.
    while (auto s = history.undo(current)) {
        last = s;
        current = *s;
    }
    EXPECT_EQ(last->canvas.padding, 1);  // the first state is gone
}

}  // namespace
}  // namespace kivo
