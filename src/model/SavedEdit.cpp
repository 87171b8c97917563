/*
 * Loads a recording's saved edit and clears the way for a later save. A missing file gives an
 * empty result at once, and an edit that reads and fits is returned as it is. The two failures, a
 * file that doesn't read and a timeline wholly outside the movie, meet in one path that logs the
 * reason and moves the file aside. The flags tell the caller which case it was.
 */
#include "model/SavedEdit.h"

#include <QDateTime>

#include <chrono>
#include <stdexcept>
#include <system_error>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"

namespace kivo {

namespace {
constexpr LogScope savedEditLog("editor");
}  // namespace

namespace fs = std::filesystem;

std::string SavedEdit::setAsideName(int64_t unixSeconds) {
    auto when = QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC);
    return std::string(ProjectFiles::projectFile) + ".bad-" + when.toString("yyyyMMdd-HHmmss").toStdString();
}

namespace {

// Moves the unreadable file aside under a free name; nothing on failure.
std::optional<fs::path> moveAside(const fs::path& file) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    fs::path target = file.parent_path() / SavedEdit::setAsideName(now.count());
    // The time is taken once, so the names tried differ only in their ending: the plain name, then
    // "-2", "-3" and so on.
    for (int n = 2; fs::exists(target) && n < 100; ++n)
        target = file.parent_path() / (SavedEdit::setAsideName(now.count()) + "-" + std::to_string(n));
    std::error_code error;
    fs::rename(file, target, error);
    if (error) {
        savedEditLog.warning("couldn't move the unreadable " + file.string() + " aside: " + error.message());
        return std::nullopt;
    }
    return target;
}

}  // namespace

namespace {

// True when a timeline has clips and clamping it to the movie keeps none of
// them (it then holds only the new clip over the whole movie).
bool allClipsOutside(const EditProject& project, double movieDuration) {
    // Without this check an empty timeline would find no matching clip below and count as outside.
    if (project.segments.empty()) return false;
    // Clamps a copy, so the edit stays as read. Clips are compared by id, so one that clamping
    // merely shortens still counts as kept.
    EditProject clamped = project;
    clamped.clampTimeline(movieDuration);
    for (const auto& kept : clamped.segments)
        for (const auto& clip : project.segments)
            if (clip.id == kept.id) return false;
    return true;
}

}  // namespace

SavedEdit SavedEdit::read(const fs::path& recording, std::optional<double> movieDuration) {
    SavedEdit edit;
    const fs::path projectFile = ProjectFiles::folder(recording) / ProjectFiles::projectFile;
    std::error_code error;
    if (!fs::exists(projectFile, error)) return edit;
    std::string reason;
    try {
        // The size is checked before the file is loaded, and the throw joins decoding errors in
        // the catch below.
        if (auto size = ProjectFiles::oversize(projectFile))
            throw std::runtime_error("it is " + ProjectFiles::megabytes(*size) + ", more than an edit can be");
        auto bytes = AtomicFile::read(projectFile);
        if (!bytes) throw std::runtime_error("the file can't be opened");
        edit.project = EditProject::decode(*bytes);
        // Without a duration the fit can't be judged, so the edit is accepted.
        if (!movieDuration || !allClipsOutside(*edit.project, *movieDuration)) return edit;
        edit.outsideMovie = true;
        reason = "none of its clips lies within the movie";
    } catch (const std::exception& e) {
        edit.unreadable = true;
        reason = e.what();
    }
    savedEditLog.warning(projectFile.string() + (edit.unreadable ? " doesn't read (" : " doesn't fit (") + reason +
                         (edit.unreadable ? "); starting a new edit" : "); its timeline starts over"));
    edit.setAside = moveAside(projectFile);
    // If the move failed, the old file is still in place, and keepUnsaved tells the caller that a
    // save would overwrite it.
    if (edit.setAside)
        savedEditLog.info("kept the " + std::string(edit.unreadable ? "unreadable" : "old") + " edit as " +
                          edit.setAside->string());
    else
        edit.keepUnsaved = true;
    return edit;
}

}  // namespace kivo
