#include "editor/EditorDocument.h"

#include <QDateTime>

#include <chrono>
#include <system_error>
#include <vector>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/ProjectLock.h"
#include "platform/Uuid.h"

namespace kivo {

namespace fs = std::filesystem;

std::string EditorDocument::setAsideName(int64_t unixSeconds) {
    auto when = QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC);
    return std::string(ProjectFiles::projectFile) + ".bad-" + when.toString("yyyyMMdd-HHmmss").toStdString();
}

void EditorDocument::clampTimeline(EditProject& project, double sourceDuration) {
    std::vector<EditProject::Segment> kept;
    for (auto s : project.segments) {
        s.end = std::min(s.end, sourceDuration);
        if (s.end - s.start >= 0.1) kept.push_back(s);  // false for NaN times too
    }
    if (kept.empty()) kept.push_back({Uuid::make(), 0, sourceDuration, 1});
    project.segments = std::move(kept);
}

namespace {

// Moves the unreadable file aside under a free name; nothing on failure.
std::optional<fs::path> moveAside(const fs::path& file) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    fs::path target = file.parent_path() / EditorDocument::setAsideName(now.count());
    for (int n = 2; fs::exists(target) && n < 100; ++n)
        target = file.parent_path() / (EditorDocument::setAsideName(now.count()) + "-" + std::to_string(n));
    std::error_code error;
    fs::rename(file, target, error);
    if (error) {
        Log::write("editor: couldn't move the unreadable " + file.string() + " aside: " + error.message());
        return std::nullopt;
    }
    return target;
}

}  // namespace

namespace {

std::string megabytes(std::uintmax_t bytes) {
    return std::to_string((bytes + 999'999) / 1'000'000) + " MB";
}

// The size of a file too large to read; nothing for one that may be read or
// doesn't exist.
std::optional<std::uintmax_t> oversize(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size <= ProjectFiles::maxFileBytes) return std::nullopt;
    return size;
}

}  // namespace

EditorDocument::SavedEdit EditorDocument::readSavedEdit(const fs::path& recording) {
    SavedEdit edit;
    const fs::path projectFile = ProjectFiles::folder(recording) / ProjectFiles::projectFile;
    std::error_code error;
    if (!fs::exists(projectFile, error)) return edit;
    std::string reason;
    try {
        if (auto size = oversize(projectFile))
            throw std::runtime_error("it is " + megabytes(*size) + ", more than an edit can be");
        auto bytes = AtomicFile::read(projectFile);
        if (!bytes) throw std::runtime_error("the file can't be opened");
        edit.project = EditProject::decode(*bytes);
        return edit;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    edit.unreadable = true;
    Log::write("editor: " + projectFile.string() + " doesn't read (" + reason + "); starting a new edit");
    edit.setAside = moveAside(projectFile);
    if (edit.setAside)
        Log::write("editor: kept the unreadable edit as " + edit.setAside->string());
    else
        edit.keepUnsaved = true;
    return edit;
}

EditorDocument EditorDocument::load(const fs::path& recording, double sourceDuration) {
    // Nobody moves or rewrites the folder while it is read; a recording
    // that is gone is read all the same (opening it fails on the movie).
    const auto held = ProjectLock::acquire(recording);
    EditorDocument doc;
    const fs::path folder = ProjectFiles::folder(recording);
    std::vector<std::string> notices;

    const fs::path eventsFile = folder / ProjectFiles::eventsFile;
    if (auto size = oversize(eventsFile)) {
        Log::write("editor: " + eventsFile.string() + " is " + megabytes(*size) + ", over the " +
                   megabytes(ProjectFiles::maxFileBytes) + " a project file may have; not read");
        notices.push_back("This recording's event log is too large to read (" + megabytes(*size) +
                          "), so the editor works without its clicks and pointer moves.");
    } else {
        doc.log = EventLog::load(eventsFile);
    }

    SavedEdit saved = readSavedEdit(recording);
    doc.setAside = saved.setAside;
    doc.keepUnsaved = saved.keepUnsaved;
    if (saved.setAside) {
        notices.push_back(
            "The saved edit of this recording couldn't be read, so a new edit was started. The old "
            "file was kept as " +
            saved.setAside->filename().string() + " in the project folder.");
    } else if (saved.keepUnsaved) {
        notices.push_back(
            "The saved edit of this recording couldn't be read, so a new edit was started. It won't be saved, "
            "so that the old file stays as it is.");
    }
    if (!notices.empty()) {
        std::string notice = notices.front();
        for (std::size_t i = 1; i < notices.size(); ++i) notice += " " + notices[i];
        doc.notice = std::move(notice);
    }
    doc.project =
        saved.project ? *saved.project : EditProject::makeDefault(sourceDuration, doc.log ? &*doc.log : nullptr);
    clampTimeline(doc.project, sourceDuration);
    std::error_code error;
    doc.hasCamera = fs::exists(folder / ProjectFiles::cameraFile, error);
    return doc;
}

}  // namespace kivo
