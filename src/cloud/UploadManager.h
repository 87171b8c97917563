#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "cloud/UploadAttempt.h"
#include "cloud/UploadRecord.h"
#include "cloud/UploadStore.h"
#include "platform/BackendConfig.h"

namespace kivo {

class AuthService;
class EditRenderer;
class HttpClient;
class NetworkWatch;
class PresetStore;
class SettingsStore;

// The one persistent upload queue: the records of every recording the user
// asked to upload, kept in uploads.json, and one worker that uploads the
// queued recordings one at a time, oldest file name first. Transient failures
// go back in the queue every 60 seconds and whenever the network becomes
// usable, while someone is signed in. Main thread only.
class UploadManager : public QObject {
    Q_OBJECT
public:
    struct Environment {
        HttpClient* http = nullptr;  // each of these must outlive the queue
        AuthService* auth = nullptr;
        BackendConfig config;
        const SettingsStore* standard = nullptr;  // "siteURL", "clickHighlights"
        const SettingsStore* defaults = nullptr;  // "uploadProfile"
        // With `standard`, the style of a recording's first edit; none: the
        // built-in one.
        const PresetStore* presets = nullptr;
        std::filesystem::path storeFile;      // uploads.json
        std::filesystem::path cacheFolder;    // upload copies
        std::filesystem::path libraryFolder;  // where queued recordings live
        // Besides the library folder, where a record's sourceFile may lie
        // (KIVO's data and cache folders); a record pointing elsewhere is
        // dropped.
        std::vector<std::filesystem::path> sourceFolders;
        UploadStore::Disk disk = UploadStore::Disk::files();  // uploads.json
        std::unique_ptr<NetworkWatch> network;                // none: only the timer retries
        // Puts a share link on the clipboard; main thread.
        std::function<void(const std::string& link)> copyToClipboard;
        EditRenderer* renderer = nullptr;  // none: copies are transcoded
        std::chrono::milliseconds retryInterval{60'000};
        int64_t copySizeCap = 524'288'000;
        UploadAttempt::Transcriber transcriber;  // none: the platform's recogniser
    };

    // One upload of one recording, replacing the real one in tests.
    using AttemptFn = std::function<QCoro::Task<void>(std::string key, std::filesystem::path file)>;

    // Starts reading uploads.json on a worker, and the network watch and the
    // retry timer. Once the file is read, interrupted records go back in the
    // queue, the operations called meanwhile are applied in order on top of
    // the stored records, and the worker starts.
    explicit UploadManager(Environment environment, AttemptFn attempt = {});
    // Stops a running attempt; its coroutine ends on its own.
    ~UploadManager() override;

    // uploads.json has been read; until then records() is empty.
    bool loaded() const { return loaded_; }
    const UploadRecords& records() const { return records_; }
    std::optional<UploadRecord> record(const std::string& key) const;
    static std::string keyFor(const std::filesystem::path& recording) { return recording.filename().string(); }

    // Called after a share link was put on the clipboard.
    std::function<void(const std::string& link)> onLinkReady;

    void enqueue(const std::filesystem::path& recording, bool copyLink);
    // The editor's Share: the current edit is uploaded again into the same row.
    void shareProject(const std::filesystem::path& recording);
    // The library replaced the file (a trim).
    void replaced(const std::filesystem::path& recording);
    void renamed(const std::filesystem::path& from, const std::filesystem::path& to);
    // The recording was thrown away: its record goes, a running attempt of it
    // stops, and its cached copies go (once that attempt has ended).
    void trashed(const std::filesystem::path& recording);

    // Failed records marked transient go back in the queue (only while
    // someone is signed in).
    void retryTransient();

    // site + "/v/" + slug; nothing without a slug.
    std::optional<std::string> shareLink(const UploadRecord& record) const;
    bool copiesLinkFor(const std::string& key) const { return copyLinkFor_.count(key) > 0; }
    // A worker is running.
    bool busy() const { return working_; }
    const std::filesystem::path& cacheFolder() const { return env_.cacheFolder; }

    // An id or slug the backend gave: [A-Za-z0-9_-]{1,64}. Both name cache
    // files, storage paths and links.
    static bool isSafeIdentifier(const std::string& text);

signals:
    // Any change of records(), progress included.
    void recordsChanged();

private:
    class AttemptQueue;
    // What the record was when the worker took it.
    struct Start {
        bool rowWasReady = false;
        std::optional<std::string> videoID;
    };

    void startLoading();
    void finishLoading(UploadRecords stored);
    // Runs `operation` now, or once the records are read.
    bool deferred(std::function<void()> operation);
    void save();
    void changed();
    // The cached copies of a video, in every profile.
    void removeCachedCopies(const std::string& videoID) const;
    UploadRecord* find(const std::string& key);
    void pump();
    QCoro::Task<void> work();
    // Drops, in one write, the queued records before the first one whose
    // recording is still in the library.
    QCoro::Task<void> dropLeftRecordings(std::vector<std::string> queued);
    // One attempt for a queued key whose recording is in the library folder.
    QCoro::Task<void> process(std::string key);
    UploadAttempt::Services attemptServices() const;
    void recordSuccess(const std::string& key);
    void recordFailure(const UploadAttempt& attempt, std::exception_ptr failure, Start start);
    QCoro::Task<void> restoreRowStatus(std::string videoID);
    QCoro::Task<void> renameVideo(std::string videoID, std::string title);
    void onAccountChanged();
    void copyLink(const std::string& link);

    Environment env_;
    AttemptFn attemptFn_;
    std::vector<std::filesystem::path> sourceFolders_;  // the library folder first
    UploadStore store_;
    bool loaded_ = false;
    std::vector<std::function<void()>> untilLoaded_;
    UploadRecords records_;
    std::set<std::string> copyLinkFor_;
    QTimer retryTimer_;
    bool working_ = false;
    std::unique_ptr<AttemptQueue> attemptQueue_;
    std::shared_ptr<UploadAttempt> current_;
    // Posted callbacks (network news, copy progress) check it before use.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace kivo
