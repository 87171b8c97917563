#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/PresetStore.h"
#include "model/SavedEdit.h"

namespace kivo {

// What an editor session reads of a recording's project folder when it opens:
// the event log, the edit (or a default one) and whether a camera track
// exists. Blocking file work; run it on a worker.
struct EditorDocument {
    std::optional<EventLog> log;  // nothing when events.json is missing or unreadable
    EditProject project;
    bool hasCamera = false;
    // A project.json that existed but could not be read was moved here, so
    // the next save cannot overwrite the user's edit.
    std::optional<std::filesystem::path> setAside;
    // When set, saving is not allowed: the unreadable project.json could not
    // be moved out of the way and would otherwise be overwritten.
    bool keepUnsaved = false;
    // A sentence for the window when the edit could not be read; else nothing.
    std::optional<std::string> notice;

    // `sourceDuration` is the movie's duration in seconds; a recording without
    // an edit gets a new one of `newEdit`. Holds the recording's project lock
    // while it reads (and perhaps sets a file aside).
    static EditorDocument load(const std::filesystem::path& recording, double sourceDuration,
                               const NewEditSettings& newEdit);

    // Cuts the timeline to the recording (EditProject::clampTimeline).
    static void clampTimeline(EditProject& project, double sourceDuration);

    // "project.json.bad-20261216-092300" for that UTC time.
    static std::string setAsideName(int64_t unixSeconds) { return SavedEdit::setAsideName(unixSeconds); }
};

}  // namespace kivo
