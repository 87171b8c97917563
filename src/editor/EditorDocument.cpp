#include "editor/EditorDocument.h"

#include <QDateTime>

#include <chrono>
#include <system_error>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

namespace kivo {

namespace fs = std::filesystem;

std::string EditorDocument::setAsideName(int64_t unixSeconds) {
    auto when = QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC);
    return std::string(ProjectFiles::projectFile) + ".bad-" + when.toString("yyyyMMdd-HHmmss").toStdString();
}

void EditorDocument::clampTimeline(EditProject& project, double sourceDuration) {
    project.clampTimeline(sourceDuration);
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

EditorDocument EditorDocument::load(const fs::path& recording, double sourceDuration) {
    EditorDocument doc;
    fs::path folder = ProjectFiles::folder(recording);
    doc.log = EventLog::load(folder / ProjectFiles::eventsFile);

    fs::path projectFile = folder / ProjectFiles::projectFile;
    std::optional<EditProject> read;
    std::error_code error;
    if (fs::exists(projectFile, error)) {
        std::string reason;
        try {
            auto bytes = AtomicFile::read(projectFile);
            if (!bytes) throw std::runtime_error("the file can't be opened");
            read = EditProject::decode(*bytes);
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (!read) {
            Log::write("editor: " + projectFile.string() + " doesn't read (" + reason + "); starting a new edit");
            doc.setAside = moveAside(projectFile);
            if (doc.setAside) {
                Log::write("editor: kept the unreadable edit as " + doc.setAside->string());
                doc.notice =
                    "The saved edit of this recording couldn't be read, so a new edit was started. The old "
                    "file was kept as " +
                    doc.setAside->filename().string() + " in the project folder.";
            } else {
                doc.keepUnsaved = true;
                doc.notice =
                    "The saved edit of this recording couldn't be read, so a new edit was started. It won't be saved, "
                    "so that the old file stays as it is.";
            }
        }
    }
    doc.project = read ? *read : EditProject::makeDefault(sourceDuration, doc.log ? &*doc.log : nullptr);
    clampTimeline(doc.project, sourceDuration);
    doc.hasCamera = fs::exists(folder / ProjectFiles::cameraFile, error);
    return doc;
}

}  // namespace kivo
