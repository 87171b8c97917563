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
    lastChange_ = LastChange{mergeKey, nowSeconds};
}

std::optional<EditProject> UndoHistory::undo(const EditProject& current) {
    if (history_.empty()) return std::nullopt;
    Step step = std::move(history_.back());
    history_.pop_back();
    future_.push_back({step.name, current});
    lastChange_.reset();
    return std::move(step.before);
}

std::optional<EditProject> UndoHistory::redo(const EditProject& current) {
    if (future_.empty()) return std::nullopt;
    Step step = std::move(future_.back());
    future_.pop_back();
    history_.push_back({step.name, current});
    lastChange_.reset();
    return std::move(step.before);
}

}  // namespace kivo
