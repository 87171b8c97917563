#include "cloud/UploadManager.h"

#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "cloud/AuthService.h"
#include "cloud/Backend.h"
#include "cloud/BackendClient.h"
#include "cloud/BackendError.h"
#include "cloud/Captions.h"
#include "cloud/Intelligence.h"
#include "cloud/UploadAttempt.h"
#include "cloud/UploadCopy.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NetworkWatch.h"
#include "platform/OnWorker.h"
#include "platform/net/HttpClient.h"

namespace kivo {

namespace fs = std::filesystem;
using State = UploadRecord::State;

// The records an attempt reads and changes: the queue's own, on the main thread.
class UploadManager::AttemptQueue : public UploadAttempt::Queue {
public:
    explicit AttemptQueue(UploadManager& manager) : manager_(manager) {}
    UploadRecord* find(const std::string& key) override { return manager_.find(key); }
    void save() override { manager_.save(); }
    void changed() override { manager_.changed(); }
    bool copiesLinkFor(const std::string& key) const override { return manager_.copiesLinkFor(key); }
    void copyLink(const std::string& link) override { manager_.copyLink(link); }

private:
    UploadManager& manager_;
};

namespace {
// The library folder first, then KIVO's own folders.
std::vector<fs::path> sourceFoldersOf(const UploadManager::Environment& env) {
    std::vector<fs::path> folders{env.libraryFolder};
    folders.insert(folders.end(), env.sourceFolders.begin(), env.sourceFolders.end());
    return folders;
}
}  // namespace

UploadManager::UploadManager(Environment environment, AttemptFn attempt)
    : env_(std::move(environment)),
      attemptFn_(std::move(attempt)),
      sourceFolders_(sourceFoldersOf(env_)),
      store_(env_.storeFile, sourceFolders_, env_.disk),
      attemptQueue_(std::make_unique<AttemptQueue>(*this)) {
    if (env_.auth) connect(env_.auth, &AuthService::accountChanged, this, &UploadManager::onAccountChanged);
    if (env_.network) {
        std::weak_ptr<char> alive = alive_;
        env_.network->start([this, alive](bool satisfied) {
            if (!satisfied) return;
            MainThread::post([this, alive] {
                if (alive.lock()) retryTransient();
            });
        });
    }
    retryTimer_.setInterval(env_.retryInterval);
    connect(&retryTimer_, &QTimer::timeout, this, &UploadManager::retryTransient);
    retryTimer_.start();
    startLoading();
}

void UploadManager::startLoading() {
    std::weak_ptr<char> alive = alive_;
    // However large the file, reading and decoding it is no work for the main thread.
    startOnWorker([store = store_] { return store.load(); },
                  [this, alive](Outcome<UploadRecords> outcome) {
                      if (!alive.lock()) return;
                      UploadRecords stored;
                      if (outcome.error)
                          Log::error("uploads.json not read: " + whatOf(outcome.error));
                      else
                          stored = std::move(*outcome.value);
                      finishLoading(std::move(stored));
                  });
}

void UploadManager::finishLoading(UploadRecords stored) {
    records_ = std::move(stored);
    // Records caught in the middle of an attempt by the end of the process.
    for (auto& [key, r] : records_)
        if (r.state == State::preparing || r.state == State::uploading || r.state == State::processing)
            r.state = State::queued;
    loaded_ = true;
    // What the application asked for while the file was read, in order, on
    // top of what was stored.
    for (auto& operation : std::exchange(untilLoaded_, {})) operation();
    changed();
    pump();
}

bool UploadManager::deferred(std::function<void()> operation) {
    if (loaded_) return false;
    untilLoaded_.push_back(std::move(operation));
    return true;
}

UploadManager::~UploadManager() {
    if (current_) current_->abandon();
    env_.network.reset();  // joins its thread before the handler's target goes
}

std::optional<UploadRecord> UploadManager::record(const std::string& key) const {
    auto it = records_.find(key);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

UploadRecord* UploadManager::find(const std::string& key) {
    auto it = records_.find(key);
    return it == records_.end() ? nullptr : &it->second;
}

void UploadManager::save() {
    store_.save(records_);
}

void UploadManager::changed() {
    emit recordsChanged();
}

bool UploadManager::isSafeIdentifier(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (const char c : text) {
        const bool safe =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!safe) return false;
    }
    return true;
}

std::optional<std::string> UploadManager::shareLink(const UploadRecord& r) const {
    if (!r.slug || !env_.standard) return std::nullopt;
    return Backend::siteUrl(*env_.standard, env_.config) + "/v/" + *r.slug;
}

void UploadManager::copyLink(const std::string& link) {
    if (env_.copyToClipboard) env_.copyToClipboard(link);
    if (onLinkReady) onLinkReady(link);
}

// --- Operations of the application ------------------------------------------

void UploadManager::enqueue(const fs::path& recording, bool copyLink) {
    if (deferred([this, recording, copyLink] { enqueue(recording, copyLink); })) return;
    const std::string key = keyFor(recording);
    UploadRecord& r = records_[key];
    r.state = State::queued;
    r.progress = 0;
    r.error.reset();
    if (copyLink) copyLinkFor_.insert(key);
    save();
    changed();
    pump();
}

void UploadManager::shareProject(const fs::path& recording) {
    if (deferred([this, recording] { shareProject(recording); })) return;
    const std::string key = keyFor(recording);
    UploadRecord& r = records_[key];
    r.tusURL.reset();
    r.sourceFile.reset();
    const bool hadRow = r.videoID.has_value();
    if (r.videoID) {
        // The current edit is rendered anew.
        removeCachedCopies(*r.videoID);
        if (auto link = shareLink(r)) copyLink(*link);
    }
    enqueue(recording, !hadRow);
}

void UploadManager::replaced(const fs::path& recording) {
    if (deferred([this, recording] { replaced(recording); })) return;
    UploadRecord* r = find(keyFor(recording));
    if (!r || !r->videoID) return;
    r->tusURL.reset();
    r->sourceFile.reset();
    removeCachedCopies(*r->videoID);
    enqueue(recording, false);
}

void UploadManager::renamed(const fs::path& from, const fs::path& to) {
    if (deferred([this, from, to] { renamed(from, to); })) return;
    const std::string oldKey = keyFor(from), newKey = keyFor(to);
    auto it = records_.find(oldKey);
    if (it == records_.end()) return;
    UploadRecord moved = std::move(it->second);
    records_.erase(it);
    records_[newKey] = moved;
    if (copyLinkFor_.erase(oldKey)) copyLinkFor_.insert(newKey);
    // A running attempt follows the recording to its new name.
    if (current_ && current_->key() == oldKey) current_->follow(newKey, to);
    save();
    changed();
    if (moved.videoID && moved.state == State::ready) {
        auto renaming = renameVideo(*moved.videoID, Captions::prefix(to.stem().string(), 200));
    }
}

QCoro::Task<void> UploadManager::renameVideo(std::string videoID, std::string title) {
    try {
        auto asking = env_.auth->credentials();
        const AuthService::Credentials credentials = co_await asking;
        const BackendClient client(*env_.http, env_.config, credentials.accessToken);
        nlohmann::json columns{{"title", title}};
        auto renaming = client.updateVideo(videoID, std::move(columns));
        co_await renaming;
    } catch (const std::exception& e) {
        // The backend keeps the old title; nothing else depends on it.
        Log::warning("video " + videoID + " keeps its old title: " + e.what());
    }
}

void UploadManager::trashed(const fs::path& recording) {
    if (deferred([this, recording] { trashed(recording); })) return;
    const std::string key = keyFor(recording);
    // A recording that isn't uploading keeps its cached copies (and its row on
    // the server): only a stopped attempt's copy, half made, goes.
    if (current_ && current_->key() == key) {
        // The user threw the recording away: nothing more of it goes out. Its
        // copy may still be being made; it goes once the attempt has ended.
        Log::info("upload of " + key + " stopped: the recording was moved to the Trash");
        current_->stopForTrash();
    }
    records_.erase(key);
    save();
    changed();
}

void UploadManager::removeCachedCopies(const std::string& videoID) const {
    if (isSafeIdentifier(videoID)) UploadCopy::removeCachedCopies(env_.cacheFolder, videoID);
}

void UploadManager::retryTransient() {
    if (deferred([this] { retryTransient(); })) return;
    if (!env_.auth || !env_.auth->userID()) return;
    bool any = false;
    for (auto& [key, r] : records_) {
        if (r.state == State::failed && r.transient) {
            r.state = State::queued;
            any = true;
        }
    }
    if (!any) return;
    save();
    changed();
    pump();
}

void UploadManager::onAccountChanged() {
    if (env_.auth->userID() || !current_) return;
    // Signed out: the running upload stops at its next step instead of
    // sending more of the user's data without a session.
    current_->stopForSignOut();
}

// --- The worker ---------------------------------------------------------------

void UploadManager::pump() {
    if (working_ || !loaded_) return;
    working_ = true;
    auto worker = work();
}

QCoro::Task<void> UploadManager::work() {
    std::weak_ptr<char> alive = alive_;
    while (true) {
        std::optional<std::string> next;
        for (const auto& [key, r] : records_)  // the map is ordered by key
            if (r.state == State::queued) {
                next = key;
                break;
            }
        if (!next) {
            working_ = false;
            co_return;
        }
        std::error_code ec;
        if (!UploadStore::isPlainFileName(*next) || !fs::exists(env_.libraryFolder / *next, ec)) {
            std::vector<std::string> queued;
            for (const auto& [key, r] : records_)
                if (r.state == State::queued) queued.push_back(key);
            auto dropping = dropLeftRecordings(std::move(queued));
            co_await dropping;
        } else {
            auto processing = process(*next);
            co_await processing;
        }
        if (!alive.lock()) co_return;
    }
}

QCoro::Task<void> UploadManager::dropLeftRecordings(std::vector<std::string> queued) {
    std::weak_ptr<char> alive = alive_;
    // A large uploads.json may name many recordings that are gone: looking
    // for them is file work, and dropping them is one change, written once.
    auto looking = onWorker([folder = env_.libraryFolder, queued = std::move(queued)] {
        std::vector<std::string> left;
        for (const std::string& key : queued) {
            std::error_code ec;
            if (UploadStore::isPlainFileName(key) && fs::exists(folder / key, ec)) break;
            left.push_back(key);
        }
        return left;
    });
    const std::vector<std::string> left = co_await looking;
    if (!alive.lock()) co_return;
    bool dropped = false;
    for (const std::string& key : left) {
        auto it = records_.find(key);
        if (it == records_.end() || it->second.state != State::queued) continue;
        // Joined to the library folder, a key that is not a plain name would
        // name a file outside it; a recording that left the library leaves
        // the queue without an error.
        if (!UploadStore::isPlainFileName(key))
            Log::warning("upload record dropped: its key is not a file name in the library folder: " + key);
        records_.erase(it);
        dropped = true;
    }
    if (!dropped) co_return;
    save();
    changed();
}

QCoro::Task<void> UploadManager::process(std::string key) {
    const fs::path file = env_.libraryFolder / key;  // the worker found it there
    Start start;
    if (UploadRecord* r = find(key)) {
        r->state = State::uploading;
        r->error.reset();
        r->attempts += 1;
        start.rowWasReady = r->rowReady;
        start.videoID = r->videoID;
        changed();
    }
    auto attempt = std::make_shared<UploadAttempt>(*attemptQueue_, attemptServices(), key, file);
    std::weak_ptr<char> alive = alive_;
    current_ = attempt;
    std::exception_ptr failure;
    try {
        if (attemptFn_) {
            auto attempting = attemptFn_(key, file);
            co_await attempting;
        } else {
            auto uploading = attempt->run();
            co_await uploading;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.lock()) co_return;
    current_.reset();
    if (failure)
        recordFailure(*attempt, failure, start);
    else
        recordSuccess(attempt->key());
    if (attempt->stoppedForTrash()) {
        // Nothing can send the thrown-away recording's copy any more.
        if (!attempt->facts.videoID.empty()) removeCachedCopies(attempt->facts.videoID);
        if (start.videoID) removeCachedCopies(*start.videoID);
    }
    // The copy mark lasts one attempt, under whichever name it ended.
    copyLinkFor_.erase(attempt->key());
    copyLinkFor_.erase(key);
    save();
    changed();
}

UploadAttempt::Services UploadManager::attemptServices() const {
    UploadAttempt::Services s;
    s.http = env_.http;
    s.auth = env_.auth;
    s.config = env_.config;
    s.standard = env_.standard;
    s.defaults = env_.defaults;
    s.presets = env_.presets;
    s.cacheFolder = env_.cacheFolder;
    s.sourceFolders = sourceFolders_;
    s.renderer = env_.renderer;
    s.copySizeCap = env_.copySizeCap;
    s.transcriber = env_.transcriber;
    return s;
}

void UploadManager::recordSuccess(const std::string& key) {
    if (UploadRecord* r = find(key)) {
        r->state = State::ready;
        r->progress = 1;
        r->tusURL.reset();
        r->attempts = 0;
        r->rowReady = true;
    }
    Log::info("upload ready: " + key);
}

void UploadManager::recordFailure(const UploadAttempt& attempt, std::exception_ptr failure, Start start) {
    std::string sentence, technical;
    bool transient = false;
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        // Transport failures are retried: say so. Their own words go to the log.
        sentence = BackendError::userSentence(e, " KIVO will try again.");
        if (sentence != e.what()) technical = e.what();
        transient = BackendError::isTransient(e);
    } catch (...) {
        sentence = "The upload failed.";
    }
    if (attempt.stoppedForSignOut()) {
        // Whatever the stopped or refused request said, the cause is the sign-out.
        sentence = BackendError::signedOut().what();
        transient = false;
    }
    const std::string& key = attempt.key();
    Log::write(transient ? Log::Level::warning : Log::Level::error,
               std::string("upload failed (") + (transient ? "will retry" : "stopped") + "): " + key + ": " + sentence +
                   (technical.empty() ? "" : " (" + technical + ")"));
    if (UploadRecord* r = find(key)) {
        r->state = State::failed;
        r->error = sentence;
        r->transient = transient;
        if (!start.videoID) start.videoID = r->videoID;
    }
    // A re-share that fails for good leaves the earlier video shown.
    if (!transient && start.rowWasReady && attempt.rowMarkedUploading() && start.videoID &&
        !attempt.stoppedForSignOut()) {
        auto restoring = restoreRowStatus(*start.videoID);
    }
}

QCoro::Task<void> UploadManager::restoreRowStatus(std::string videoID) {
    try {
        auto asking = env_.auth->credentials();
        const AuthService::Credentials credentials = co_await asking;
        const BackendClient client(*env_.http, env_.config, credentials.accessToken);
        nlohmann::json columns{{"status", "ready"}};
        auto restoring = client.updateVideo(videoID, std::move(columns));
        co_await restoring;
    } catch (const std::exception& e) {
        Log::warning("row " + videoID + " left at uploading: " + e.what());
    }
}

}  // namespace kivo
