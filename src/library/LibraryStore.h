#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/MediaTime.h"

namespace kivo {

class SerialQueue;

// A failed file operation of the library; what() is the sentence shown.
class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One movie file of the library; its identity is its path.
struct Recording {
    std::filesystem::path url;
    QDateTime created;  // birth time, else last change, else the earliest date
    int64_t bytes = 0;

    friend bool operator==(const Recording&, const Recording&) = default;
};

// The library folder of recordings, newest first, with the selection and the
// file operations of the library window. Lives on the main thread; disk and
// media work runs on its own queue ("kivo.library") and results come back to
// the main thread, where the lists change and the callbacks run.
class LibraryStore : public QObject {
    Q_OBJECT
public:
    // Starts a reload.
    explicit LibraryStore(std::filesystem::path folder, QObject* parent = nullptr);
    ~LibraryStore() override;

    // The library folder (KIVO in the videos folder, or under KIVO_TEST_DIR),
    // which the application works out once at start-up and hands down.
    static std::filesystem::path defaultFolder();
    const std::filesystem::path& folder() const { return folder_; }

    const std::vector<Recording>& items() const { return items_; }
    const std::optional<std::filesystem::path>& selection() const { return selection_; }
    void setSelection(std::optional<std::filesystem::path> url);
    // Grows by one with every successful trim.
    int revision() const { return revision_; }

    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> onRenamed;
    std::function<void(const std::filesystem::path&)> onTrimmed;
    std::function<void(const std::filesystem::path&)> onTrashed;
    // Called on the main thread before a rename, trim or trash touches a
    // recording: the application closes the recording's editor there, its
    // edit saved. False (the user kept the editor open) leaves the recording
    // as it is. Without it nothing is asked.
    std::function<QCoro::Task<bool>(std::filesystem::path movie)> beforeChange;

    // A path for a new take named after the current time; one that no movie,
    // work file or project folder uses yet (" 2", " 3" … when taken).
    QCoro::Task<std::filesystem::path> newRecordingURL();
    static std::filesystem::path freeRecordingPath(const std::filesystem::path& folder, const QDateTime& now);
    // "<name>.mp4", or with " 2", " 3" … when a movie, work file or project
    // folder uses the name.
    static std::filesystem::path freePath(const std::filesystem::path& folder, const std::string& name);

    // Rescans the folder and repairs the selection. Never fails.
    QCoro::Task<void> reload();
    // Rescans and then selects `url`.
    QCoro::Task<void> reload(std::filesystem::path select);

    // Renames the movie and its project folder, both or neither. Throws
    // LibraryError when they cannot be moved (an existing name, a name too
    // long for the file system).
    QCoro::Task<void> rename(Recording recording, std::string requested);
    // Why the names of the files named after a recording renamed to `clean`
    // (the movie, its project folder, its export and the export's work
    // file) wouldn't fit the file system of `folder`; nothing when they do.
    static std::optional<std::string> nameTooLong(const std::filesystem::path& folder, const std::string& clean,
                                                  const std::filesystem::path& movie);
    // The requested name as a file name: trimmed, "/" made "-", leading dots
    // and control characters removed (which could hide or break the file).
    static std::string cleanName(std::string_view requested);

    // Moves the movie and its project folder to the trash. Throws LibraryError.
    QCoro::Task<void> trash(Recording recording);

    // Cuts the movie to a range in place (exact to the frame), and with it the
    // camera track and the event log; drops the speech and voice files made
    // for the old time axis. Throws LibraryError; then nothing has changed.
    QCoro::Task<void> trim(Recording recording, TimeRange range);

    // A picture of the movie at 0.5 s within 320 x 200, or nothing.
    QCoro::Task<std::optional<QImage>> thumbnail(std::filesystem::path movie);
    // The movie's duration in seconds, or nothing.
    QCoro::Task<std::optional<double>> duration(std::filesystem::path movie);

    // Blocking listing, newest first (stable for equal dates). For the queue.
    static std::vector<Recording> scan(const std::filesystem::path& folder);

signals:
    void itemsChanged();
    void selectionChanged();
    void revisionChanged();

private:
    QCoro::Task<void> closeEditor(std::filesystem::path movie, std::string refusal);
    QCoro::Task<void> rescan(std::optional<std::filesystem::path> select);
    void publish(std::vector<Recording> items, const std::optional<std::filesystem::path>& select);

    std::filesystem::path folder_;
    std::vector<Recording> items_;
    std::optional<std::filesystem::path> selection_;
    int revision_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // main thread only
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace kivo
