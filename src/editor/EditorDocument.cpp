/*
 * Gathers what an editor session starts from into one value: the event log, the edit and whether
 * there is a camera file. The log is read before the edit because a default edit is made from it,
 * and the timeline is cut to the movie last, whichever edit was taken. Trouble with the log or the
 * edit does not end the load; it becomes a sentence for the window, and the session opens with
 * what could be read.
 */
#include "editor/EditorDocument.h"

#include <QDateTime>

#include <chrono>
#include <system_error>
#include <vector>

#include "model/ProjectFiles.h"
#include "model/SavedEdit.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/ProjectLock.h"
#include "platform/ScopedLog.h"
#include "platform/Uuid.h"

namespace kivo {

namespace {
constexpr LogScope documentLog("editor");
}  // namespace

namespace fs = std::filesystem;

void EditorDocument::clampTimeline(EditProject& project, double sourceDuration) {
    project.clampTimeline(sourceDuration);
}

EditorDocument EditorDocument::load(const fs::path& recording, double sourceDuration, const NewEditSettings& newEdit) {
    // Nobody moves or rewrites the folder while it is read; a recording
    // that is gone is read all the same (opening it fails on the movie).
    const auto held = ProjectLock::acquire(recording);
    EditorDocument doc;
    const fs::path folder = ProjectFiles::folder(recording);
    std::vector<std::string> notices;

    const fs::path eventsFile = folder / ProjectFiles::eventsFile;
    // Looked at before the read, so a huge log is not taken into memory; doc.log then stays empty,
    // as it does for a missing file.
    if (auto size = ProjectFiles::oversize(eventsFile)) {
        documentLog.warning(eventsFile.string() + " is " + ProjectFiles::megabytes(*size) + ", over the " +
                            ProjectFiles::megabytes(ProjectFiles::maxFileBytes) + " a project file may have; not read");
        notices.push_back("This recording's event log is too large to read (" + ProjectFiles::megabytes(*size) +
                          "), so the editor works without its clicks and pointer moves.");
    } else {
        EventLog::Reading reading = EventLog::read(eventsFile);
        doc.log = std::move(reading.log);
        if (reading.unreadable)
            notices.push_back(
                "This recording's event log couldn't be read: automatic zooms and the pointer are off for it.");
    }

    SavedEdit saved = SavedEdit::read(recording, sourceDuration);
    doc.setAside = saved.setAside;
    doc.keepUnsaved = saved.keepUnsaved;
    // Asked before setAside and keepUnsaved, which may be set along with it: the later branches
    // would tell the user the edit couldn't be read, while here its clips lie outside the movie.
    if (saved.outsideMovie) {
        notices.push_back(
            "None of the clips of this recording's saved edit lies within its movie, so the timeline starts over "
            "with the whole movie. " +
            (saved.setAside
                 ? "The old file was kept as " + saved.setAside->filename().string() + " in the project folder."
                 : std::string("It won't be saved, so that the old file stays as it is.")));
    } else if (saved.setAside) {
        notices.push_back(
            "The saved edit of this recording couldn't be read, so a new edit was started. The old "
            "file was kept as " +
            saved.setAside->filename().string() + " in the project folder.");
    } else if (saved.keepUnsaved) {
        // Reached when no file was set aside, so there is no name to tell.
        notices.push_back(
            "The saved edit of this recording couldn't be read, so a new edit was started. It won't be saved, "
            "so that the old file stays as it is.");
    }
    // The log and the edit can each add a sentence; two are joined with a space into one notice.
    if (!notices.empty()) {
        std::string notice = notices.front();
        for (std::size_t i = 1; i < notices.size(); ++i) notice += " " + notices[i];
        doc.notice = std::move(notice);
    }
    // A null log is allowed for here: the default edit is then made without events.
    doc.project = saved.project ? *saved.project
                                : EditProject::makeDefault(sourceDuration, doc.log ? &*doc.log : nullptr, newEdit);
    clampTimeline(doc.project, sourceDuration);
    std::error_code error;
    // With the error argument a failed check does not throw; it counts as no camera.
    doc.hasCamera = fs::exists(folder / ProjectFiles::cameraFile, error);
    return doc;
}

}  // namespace kivo
