#pragma once

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/EditorJob.h"

namespace kivo {

struct EditProject;

// Writes an editor session's project.json on workers: a moment after the
// last of a burst of edits, or at once. Each write is atomic, holds the
// recording's project lock and never replaces a newer one; the outcome of
// the newest write is kept. Main thread only; writes under way finish after
// it is gone.
class Autosaver {
public:
    struct Hooks {
        // The project as it is now, for a save whose delay ran out.
        std::function<const EditProject&()> project;
        // A write ended (ok false when it failed); error() is up to date.
        std::function<void(bool ok)> saved;
        // No write is under way any more.
        std::function<void()> settled;
    };

    // `keepUnsaved`: the recording's unreadable project.json couldn't be
    // moved aside, so nothing may be written over it.
    Autosaver(std::filesystem::path recording, bool keepUnsaved, std::chrono::milliseconds delay, Hooks hooks);

    // (Re)starts the delay before a save.
    void schedule();
    // Drops a pending delayed save.
    void cancel();
    // Writes `project` now, replacing a pending delayed save.
    void saveNow(const EditProject& project);
    // Why the newest write failed; nothing once one succeeded.
    const std::optional<std::string>& error() const { return error_; }
    // project.json holds the last project handed over: nothing pending,
    // nothing under way, the last write done. True when saving is not
    // allowed.
    bool isSaved() const;

private:
    struct Written {
        bool superseded = false;  // a newer write reached the disk first
        std::optional<std::string> failure;
    };
    // Orders the writes across workers.
    struct Order;

    const std::filesystem::path recording_;
    const bool keepUnsaved_;
    Hooks hooks_;
    QTimer timer_;
    std::shared_ptr<Order> order_;
    uint64_t number_ = 0;    // of the newest write handed to a worker
    uint64_t reported_ = 0;  // the newest write whose outcome is in error_
    int inFlight_ = 0;
    std::optional<std::string> error_;
    EditorJob writes_;
};

}  // namespace kivo
