#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/EditProject.h"

namespace kivo {

// The undo and redo lists of one editor session. Each entry is the project as
// it was before one undo step, with the step's name. Quick repeats of one
// edit of one item (a slider or handle being dragged) join a single step.
// Values only; the caller passes the monotonic time of each edit.
class UndoHistory {
public:
    static constexpr std::size_t cap = 200;
    // Same-keyed edits closer than this to the previous one merge (sliding).
    static constexpr double mergeSeconds = 1.0;

    struct Step {
        std::string name;  // the catalogue's undo name, shown to the user
        EditProject before;
        bool operator==(const Step&) const = default;
    };

    // An edit that changed the project from `before`. `mergeKey` is the undo
    // name plus the id of the item edited, when the edit concerns one item,
    // so that edits of two different items never merge.
    void record(const std::string& name, const std::string& mergeKey, const EditProject& before, double nowSeconds);

    // The state to install, or nothing when the list is empty. Both end the
    // running merge, so the next edit always starts a new step.
    std::optional<EditProject> undo(const EditProject& current);
    std::optional<EditProject> redo(const EditProject& current);

    bool canUndo() const { return !history_.empty(); }
    bool canRedo() const { return !future_.empty(); }
    std::size_t undoCount() const { return history_.size(); }
    // The name of the step undo / redo would take back; empty when none.
    std::string undoName() const { return history_.empty() ? std::string() : history_.back().name; }
    std::string redoName() const { return future_.empty() ? std::string() : future_.back().name; }

private:
    // Takes the last step of `from` to install and files the current state
    // under the same name in `to`.
    std::optional<EditProject> move(std::vector<Step>& from, std::vector<Step>& to, const EditProject& current);

    struct LastChange {
        std::string key;
        double at = 0;
    };
    std::vector<Step> history_;  // oldest first
    std::vector<Step> future_;   // most recently undone last
    std::optional<LastChange> lastChange_;
};

}  // namespace kivo
