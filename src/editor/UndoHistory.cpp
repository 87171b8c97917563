/*
 * Holds the project snapshots behind undo and redo in two stacks. An edit pushes the state before
 * it, and undo and redo share one transfer with the stacks swapped.
 */
#include "editor/UndoHistory.h"

namespace kivo {

void UndoHistory::record(const std::string& name, const std::string& mergeKey, const EditProject& before,
                         double nowSeconds) {
    bool merges =
        lastChange_ && lastChange_->key == mergeKey && nowSeconds - lastChange_->at < mergeSeconds && !history_.empty();
    if (!merges) {
        history_.push_back({name, before});
        if (history_.size() > cap) history_.erase(history_.begin());
    }
    future_.clear();
    // Stamped on merged edits too, so the gap is measured from the latest one: edits with the same
    // key at 0, 0.8 and 1.6 seconds make one step.
    lastChange_ = LastChange{mergeKey, nowSeconds};
}

std::optional<EditProject> UndoHistory::undo(const EditProject& current) {
    return move(history_, future_, current);
}

std::optional<EditProject> UndoHistory::redo(const EditProject& current) {
    return move(future_, history_, current);
}

std::optional<EditProject> UndoHistory::move(std::vector<Step>& from, std::vector<Step>& to,
                                             const EditProject& current) {
    if (from.empty()) return std::nullopt;
    Step step = std::move(from.back());
    from.pop_back();
    to.push_back({step.name, current});
    lastChange_.reset();
    return std::move(step.before);
}

}  // namespace kivo
