#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "cloud/UploadProfile.h"
#include "cloud/UploadRecord.h"
#include "platform/BackendConfig.h"

namespace QCoro {
template <typename T>
class Task;
}

namespace kivo {

class AuthService;
class EditRenderer;
class HttpClient;
class PresetStore;
class SettingsStore;
namespace OnDeviceSpeech {
struct Transcript;
}
namespace UploadCopy {
struct RenderPlan;
}

// One upload of one queued recording, from the account check to the complete
// row, in stages that each wait for their work and update the recording's
// record as they go. The queue makes one per attempt, runs it and decides
// from its outcome what the record becomes; nothing is retried inside.
//
// Main thread. Every stage throws the first failure. After each wait a stage
// ends with UploadCancelled when the attempt was stopped (the recording
// thrown away, the user signed out, the queue gone), before anything more is
// sent; the one exception is a row the backend has just made, which is kept
// in the record first so that a later attempt reuses it.
class UploadAttempt : public std::enable_shared_from_this<UploadAttempt> {
public:
    // What the attempt reads and changes of the queue that runs it.
    class Queue {
    public:
        virtual ~Queue() = default;
        // The record of the key at this moment; none once it was removed.
        virtual UploadRecord* find(const std::string& key) = 0;
        virtual void save() = 0;     // uploads.json
        virtual void changed() = 0;  // tells the record's observers
        // The key was queued to copy its share link once its row exists.
        virtual bool copiesLinkFor(const std::string& key) const = 0;
        // Puts a share link on the clipboard and reports it.
        virtual void copyLink(const std::string& link) = 0;
    };

    // Transcribes a movie (an Intelligence::Transcriber).
    using Transcriber = std::function<OnDeviceSpeech::Transcript(const std::filesystem::path&, std::stop_token)>;

    // The services an attempt borrows; each must outlive it or, when the
    // queue goes first, be left alone after abandon().
    struct Services {
        HttpClient* http = nullptr;
        AuthService* auth = nullptr;
        BackendConfig config;
        const SettingsStore* standard = nullptr;  // "siteURL", "clickHighlights"
        const SettingsStore* defaults = nullptr;  // "uploadProfile"
        // With `standard`, the style of a recording's first edit; none: the
        // built-in one.
        const PresetStore* presets = nullptr;
        std::filesystem::path cacheFolder;  // upload copies
        // Where a record's sourceFile may lie (the library folder and KIVO's
        // own folders); one that resolves elsewhere is not sent.
        std::vector<std::filesystem::path> sourceFolders;
        EditRenderer* renderer = nullptr;  // none: copies are transcoded
        int64_t copySizeCap = 0;
        Transcriber transcriber;  // none: the platform's recogniser
    };

    // What the stages have learned, each stage reading what the earlier ones
    // wrote. A test fills it to run one stage alone.
    struct Facts {
        // prepare: the file that is sent (a separate source or the recording),
        // the account, the profile, the edit to render and what the copy will be.
        std::filesystem::path source;
        std::string userID;
        std::string accessToken;
        UploadProfile profile = UploadProfile::hd1080;
        std::shared_ptr<const UploadCopy::RenderPlan> plan;  // none: transcoded
        double expectedWidth = 0;
        double expectedHeight = 0;
        double expectedDuration = 0;  // seconds
        // row: the video row and the storage folder of its objects.
        std::string videoID;
        std::string storagePrefix;  // "<user>/<video>"
        // copy: the file that is sent.
        std::filesystem::path copy;
    };

    // `file` is the recording in the library folder, `key` its record's key.
    UploadAttempt(Queue& queue, Services services, std::string key, std::filesystem::path file);
    ~UploadAttempt();
    UploadAttempt(const UploadAttempt&) = delete;
    UploadAttempt& operator=(const UploadAttempt&) = delete;

    // The stages in order. Whichever way it ends, the speech analysis it
    // started is stopped unless its result was read.
    QCoro::Task<void> run();

    // The source (a record's sourceFile only while it exists inside the
    // source folders), the account (a record of another account fails with 403
    // before anything is sent), the source's facts, the profile and plan,
    // and the copy's expected size and duration.
    QCoro::Task<void> prepare();
    // A new row (its id, slug and owner kept in the record and uploads.json
    // at once, the link copied when the key asks for it), or the existing
    // row marked "uploading". Then the video id and storage folder.
    QCoro::Task<void> row();
    // The copy, made or taken from the cache, with the speech analysis
    // running beside it (or beside the transfer when an edit is rendered);
    // then the record shows "uploading" at 0, and a stored tus address that
    // belongs to another copy file is dropped.
    QCoro::Task<void> copy();
    // The copy's size on the row, then the copy by tus, resuming the stored
    // address; a new address is kept in uploads.json before the first chunk.
    QCoro::Task<void> transfer();
    // "processing"; the thumbnail, the analysis's captions and text, the row
    // completed and the cached copies removed.
    QCoro::Task<void> finish();

    const std::string& key() const { return key_; }
    const std::filesystem::path& file() const { return file_; }
    // The recording was renamed: the attempt updates the record of its new name.
    void follow(std::string key, std::filesystem::path file);
    // Ends the attempt at its next step.
    void stop();
    // The same, remembering that the cause is the sign-out.
    void stopForSignOut();
    // The same, remembering that the recording was thrown away.
    void stopForTrash();
    // The queue is going away: the attempt touches it no more and ends.
    void abandon();
    std::stop_token stopToken() const { return stop_.get_token(); }
    bool stoppedForSignOut() const { return signedOut_; }
    bool stoppedForTrash() const { return trashed_; }
    // An existing row was set to "uploading" by this attempt.
    bool rowMarkedUploading() const { return rowMarkedUploading_; }

    Facts facts;

private:
    struct Analysis;

    UploadRecord* record();
    void save();
    void changed();
    // Throws UploadCancelled once the attempt was stopped.
    void checkpoint() const;
    void startAnalysis(const std::filesystem::path& movie);
    void stopAnalysis();

    Queue* queue_;  // none once abandoned
    Services services_;
    std::string key_;
    std::filesystem::path file_;
    std::stop_source stop_;
    bool signedOut_ = false;
    bool trashed_ = false;
    bool rowMarkedUploading_ = false;
    std::unique_ptr<Analysis> analysis_;
};

}  // namespace kivo
