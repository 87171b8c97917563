#include "cloud/UploadManager.h"

#include <QCoro/QCoroFuture>

#include <cmath>
#include <cstdio>
#include <regex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cloud/AuthService.h"
#include "cloud/Backend.h"
#include "cloud/BackendClient.h"
#include "cloud/BackendError.h"
#include "cloud/Captions.h"
#include "cloud/EditRenderer.h"
#include "cloud/Intelligence.h"
#include "cloud/Transcoder.h"
#include "cloud/TusUploader.h"
#include "cloud/UploadCopy.h"
#include "cloud/UploadProfile.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NetworkWatch.h"
#include "platform/OnWorker.h"
#include "platform/media/VideoInfo.h"
#include "platform/net/HttpClient.h"

namespace kivo {

namespace fs = std::filesystem;
using State = UploadRecord::State;

namespace {
const char* const serverUnreachable = "Couldn't reach the server. KIVO will try again.";
}

// One running upload. The key and file follow a rename of the recording, so
// the attempt keeps updating the record it belongs to.
struct UploadManager::Attempt {
    std::string key;
    fs::path file;
    std::stop_source stop;
    bool signedOut = false;           // stopped because the user signed out
    bool rowMarkedUploading = false;  // an existing row was set to "uploading"
};

UploadManager::UploadManager(Environment environment, AttemptFn attempt)
    : env_(std::move(environment)), attemptFn_(std::move(attempt)), store_(env_.storeFile) {
    records_ = store_.load();
    // Records caught in the middle of an attempt by the end of the process.
    for (auto& [key, r] : records_)
        if (r.state == State::preparing || r.state == State::uploading || r.state == State::processing)
            r.state = State::queued;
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
    pump();
}

UploadManager::~UploadManager() {
    if (current_) current_->stop.request_stop();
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
    static const std::regex pattern("[A-Za-z0-9_-]{1,64}");
    return std::regex_match(text, pattern);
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
    const std::string key = keyFor(recording);
    UploadRecord& r = records_[key];
    r.tusURL.reset();
    r.sourceFile.reset();
    const bool hadRow = r.videoID.has_value();
    if (r.videoID) {
        // The current edit is rendered anew.
        if (isSafeIdentifier(*r.videoID)) UploadCopy::removeCachedCopies(env_.cacheFolder, *r.videoID);
        if (auto link = shareLink(r)) copyLink(*link);
    }
    enqueue(recording, !hadRow);
}

void UploadManager::replaced(const fs::path& recording) {
    UploadRecord* r = find(keyFor(recording));
    if (!r || !r->videoID) return;
    r->tusURL.reset();
    r->sourceFile.reset();
    if (isSafeIdentifier(*r->videoID)) UploadCopy::removeCachedCopies(env_.cacheFolder, *r->videoID);
    enqueue(recording, false);
}

void UploadManager::renamed(const fs::path& from, const fs::path& to) {
    const std::string oldKey = keyFor(from), newKey = keyFor(to);
    auto it = records_.find(oldKey);
    if (it == records_.end()) return;
    UploadRecord moved = std::move(it->second);
    records_.erase(it);
    records_[newKey] = moved;
    if (copyLinkFor_.erase(oldKey)) copyLinkFor_.insert(newKey);
    // A running attempt follows the recording to its new name.
    if (current_ && current_->key == oldKey) {
        current_->key = newKey;
        current_->file = to;
    }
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
    } catch (const std::exception&) {
        // The backend keeps the old title; nothing else depends on it.
    }
}

void UploadManager::trashed(const fs::path& recording) {
    const std::string key = keyFor(recording);
    // The user threw the recording away: nothing more of it goes out.
    if (current_ && current_->key == key) {
        Log::write("upload of " + key + " stopped: the recording was moved to the Trash");
        current_->stop.request_stop();
    }
    records_.erase(key);
    save();
    changed();
}

void UploadManager::retryTransient() {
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
    current_->signedOut = true;
    current_->stop.request_stop();
}

// --- The worker ---------------------------------------------------------------

void UploadManager::pump() {
    if (working_) return;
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
        auto processing = process(*next);
        co_await processing;
        if (!alive.lock()) co_return;
    }
}

QCoro::Task<void> UploadManager::process(std::string key) {
    auto attempt = std::make_shared<Attempt>();
    attempt->key = key;
    attempt->file = env_.libraryFolder / key;
    std::error_code ec;
    if (!UploadStore::isPlainFileName(key)) {
        // Joined to the library folder it would name a file outside it.
        Log::write("upload record dropped: its key is not a file name in the library folder: " + key);
        records_.erase(key);
        save();
        changed();
        co_return;
    }
    if (!fs::exists(attempt->file, ec)) {
        // The recording left the library: it leaves the queue without an error.
        records_.erase(key);
        save();
        changed();
        co_return;
    }
    bool rowWasReady = false;
    std::optional<std::string> videoID;
    if (UploadRecord* r = find(key)) {
        r->state = State::uploading;
        r->error.reset();
        r->attempts += 1;
        rowWasReady = r->rowReady;
        videoID = r->videoID;
        changed();
    }
    std::weak_ptr<char> alive = alive_;
    current_ = attempt;
    std::exception_ptr failure;
    try {
        if (attemptFn_) {
            auto attempting = attemptFn_(attempt->key, attempt->file);
            co_await attempting;
        } else {
            auto uploading = upload(attempt);
            co_await uploading;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.lock()) co_return;
    current_.reset();
    const std::string finalKey = attempt->key;
    if (!failure) {
        if (UploadRecord* r = find(finalKey)) {
            r->state = State::ready;
            r->progress = 1;
            r->tusURL.reset();
            r->attempts = 0;
            r->rowReady = true;
        }
        Log::write("upload ready: " + finalKey);
    } else {
        std::string sentence, technical;
        bool transient = false;
        try {
            std::rethrow_exception(failure);
        } catch (const HttpError& e) {
            // The network stack's words ("Connection refused") mean nothing
            // to the user; the log keeps them.
            sentence = serverUnreachable;
            technical = e.what();
            transient = true;
        } catch (const std::exception& e) {
            sentence = e.what();
            transient = BackendError::isTransient(e);
        } catch (...) {
            sentence = "The upload failed.";
        }
        if (attempt->signedOut) {
            // Whatever the stopped or refused request said, the cause is the sign-out.
            sentence = BackendError::signedOut().what();
            transient = false;
        }
        Log::write(std::string("upload failed (") + (transient ? "will retry" : "stopped") + "): " + finalKey + ": " +
                   sentence + (technical.empty() ? "" : " (" + technical + ")"));
        if (UploadRecord* r = find(finalKey)) {
            r->state = State::failed;
            r->error = sentence;
            r->transient = transient;
            if (!videoID) videoID = r->videoID;
        }
        // A re-share that fails for good leaves the earlier video shown.
        if (!transient && rowWasReady && attempt->rowMarkedUploading && videoID && !attempt->signedOut) {
            auto restoring = restoreRowStatus(*videoID);
        }
    }
    copyLinkFor_.erase(finalKey);
    copyLinkFor_.erase(key);
    save();
    changed();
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
        Log::write("row " + videoID + " left at uploading: " + e.what());
    }
}

// --- One attempt ----------------------------------------------------------------

namespace {

// Requests a stop when the scope ends, however it ends.
struct StopOnExit {
    std::stop_source& source;
    ~StopOnExit() { source.request_stop(); }
};

// A stop (the recording thrown away, the user signed out) ends the attempt
// between its steps, before anything more is sent.
void throwIfStopped(const std::stop_source& stop) {
    if (stop.stop_requested()) throw UploadCancelled();
}

double roundedThousandths(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return std::strtod(text, nullptr);
}

}  // namespace

QCoro::Task<void> UploadManager::upload(std::shared_ptr<Attempt> a) {
    auto record = [this, a]() { return find(a->key); };
    std::weak_ptr<char> alive = alive_;

    // 1. The source: a separate file while it exists, else the recording
    // (wherever a rename has taken it).
    std::optional<fs::path> separate;
    std::error_code ec;
    if (UploadRecord* r = record(); r && r->sourceFile && fs::exists(*r->sourceFile, ec)) separate = *r->sourceFile;
    auto source = [a, separate] { return separate ? *separate : a->file; };
    const std::string name = a->file.stem().string();
    const bool automaticName = name.rfind("KIVO 20", 0) == 0;

    // 2, 3. The account, and the owner of an existing row.
    auto asking = env_.auth->credentials();
    AuthService::Credentials credentials = co_await asking;
    if (UploadRecord* r = record(); r && r->ownerID && *r->ownerID != credentials.userID)
        throw BackendError::http(403, "This recording was uploaded from a different account.");

    // 4 to 6. Facts, profile, plan and what the copy will be.
    const fs::path sourceFile = source();
    auto loadingFacts = VideoInfo::load(sourceFile);
    const VideoInfo info = co_await loadingFacts;
    const UploadProfile profile = UploadProfiles::current(*env_.defaults);
    std::optional<UploadCopy::RenderPlan> plan;
    if (!separate) {
        if (env_.renderer) {
            auto planning = onWorker([file = a->file, info] { return UploadCopy::renderPlan(file, info); });
            plan = co_await planning;
            if (!alive.lock()) co_return;
        } else {
            Log::write("upload copy of " + a->key + " is transcoded: no renderer for edits was given");
        }
    }
    double expectedWidth = 0, expectedHeight = 0, expectedDuration = info.duration;
    if (plan) {
        const QSize size = env_.renderer->expectedSize(profile, plan->project, info);
        expectedWidth = size.width();
        expectedHeight = size.height();
        expectedDuration = 0;
        for (const auto& s : plan->project.segments) expectedDuration += (s.end - s.start) / s.speed;
    } else {
        const QSizeF size = Transcoder::outputSize(QSizeF(info.width, info.height), profile);
        expectedWidth = size.width();
        expectedHeight = size.height();
    }

    // 7. The row.
    UploadRecord* r = record();
    if (!r || !r->videoID) {
        nlohmann::json columns{
            {"title", automaticName ? std::string("Untitled KIVO") : Captions::prefix(name, 200)},
            {"status", "uploading"},
            {"duration_s", roundedThousandths(expectedDuration)},
            {"width", int64_t(expectedWidth)},
            {"height", int64_t(expectedHeight)},
        };
        const BackendClient client(*env_.http, env_.config, credentials.accessToken);
        auto inserting = client.insertVideo(std::move(columns));
        const BackendClient::NewVideo row = co_await inserting;
        if (!alive.lock()) co_return;
        // The id and slug name files, storage paths and the link.
        if (!isSafeIdentifier(row.id) || !isSafeIdentifier(row.slug)) throw BackendError::badResponse();
        if (UploadRecord* now = record()) {
            now->videoID = row.id;
            now->slug = row.slug;
            now->ownerID = credentials.userID;
        }
        save();
        changed();
        const std::string link = Backend::siteUrl(*env_.standard, env_.config) + "/v/" + row.slug;
        Log::write("video row " + row.id + " -> " + link);
        // The row is kept in the record first, so a later attempt reuses it.
        throwIfStopped(a->stop);
        if (copyLinkFor_.count(a->key)) copyLink(link);
    } else {
        const BackendClient client(*env_.http, env_.config, credentials.accessToken);
        nlohmann::json columns{{"status", "uploading"}};
        auto marking = client.updateVideo(*r->videoID, std::move(columns));
        co_await marking;
        if (!alive.lock()) co_return;
        a->rowMarkedUploading = true;
        throwIfStopped(a->stop);
    }

    // 8. The video's ID and storage folder.
    r = record();
    if (!r || !r->videoID) throw BackendError::badResponse();
    const std::string videoID = *r->videoID;
    if (!isSafeIdentifier(videoID)) throw BackendError::badResponse();
    const std::string prefix = credentials.userID + "/" + videoID;

    // 9. The analysis runs beside the copy when the recording is transcoded.
    // It stops with the attempt: whichever way this coroutine ends without
    // reading it (a failure, a stop, the queue gone), the transcription would
    // otherwise hold a pool thread to its end, once more on every retry.
    std::stop_source analysisStop;
    const StopOnExit stopAnalysisOnExit{analysisStop};
    const std::stop_callback stopAnalysisWithAttempt(a->stop.get_token(),
                                                     [analysisStop]() mutable { analysisStop.request_stop(); });
    std::optional<QFuture<Insights>> analysis;
    if (!plan) analysis = Intelligence::analyze(source(), analysisStop.get_token(), env_.transcriber);

    // 10. The copy.
    UploadCopy::Job job;
    job.recording = source();
    job.videoID = videoID;
    job.profile = profile;
    job.cacheFolder = env_.cacheFolder;
    job.plan = plan ? &*plan : nullptr;
    job.renderer = env_.renderer;
    job.cap = env_.copySizeCap;
    job.stop = a->stop.get_token();
    job.onPreparing = [this, a] {
        if (UploadRecord* now = find(a->key)) {
            now->state = State::preparing;
            now->progress = 0;
            changed();
        }
    };
    job.onProgress = [this, a, alive](double fraction) {
        MainThread::post([this, a, alive, fraction] {
            if (!alive.lock()) return;
            if (UploadRecord* now = find(a->key)) {
                now->progress = fraction;
                changed();
            }
        });
    };
    auto copying = UploadCopy::make(std::move(job));
    const fs::path copy = co_await copying;
    if (!alive.lock()) co_return;
    throwIfStopped(a->stop);

    // 11. With a rendered edit, the analysis follows the copy's timeline.
    if (!analysis) analysis = Intelligence::analyze(copy, analysisStop.get_token(), env_.transcriber);

    // 12, 13. A stored tus address is kept only for this very copy file.
    if (UploadRecord* now = record()) {
        if (now->tusFile != copy.filename().string()) {
            now->tusURL.reset();
            now->tusFile = copy.filename().string();
        }
        now->state = State::uploading;
        now->progress = 0;
        changed();
    }

    // 14. The size first, so the row shows it during the transfer.
    if (const auto size = fs::file_size(copy, ec); !ec) {
        auto askingForSize = env_.auth->credentials();
        const AuthService::Credentials fresh = co_await askingForSize;
        const BackendClient client(*env_.http, env_.config, fresh.accessToken);
        nlohmann::json columns{{"size_bytes", int64_t(size)}};
        auto sizing = client.updateVideo(videoID, std::move(columns));
        co_await sizing;
        if (!alive.lock()) co_return;
        throwIfStopped(a->stop);
    }

    // 15. The transfer.
    TusUploader uploader;
    uploader.http = env_.http;
    uploader.config = env_.config;
    uploader.file = copy;
    uploader.objectPath = prefix + "/video.mp4";
    uploader.contentType = "video/mp4";
    AuthService* auth = env_.auth;
    uploader.token = [auth]() -> QCoro::Task<std::string> {
        auto askingForToken = auth->credentials();
        const AuthService::Credentials c = co_await askingForToken;
        co_return c.accessToken;
    };
    std::optional<QUrl> resume;
    if (UploadRecord* now = record(); now && now->tusURL) {
        QUrl url(QString::fromStdString(*now->tusURL));
        if (url.isValid() && !url.isRelative()) resume = url;
    }
    std::function<QCoro::Task<void>(QUrl)> onCreated = [this, a](QUrl url) -> QCoro::Task<void> {
        if (UploadRecord* now = find(a->key)) now->tusURL = url.toString(QUrl::FullyEncoded).toStdString();
        save();
        changed();
        co_return;
    };
    std::function<QCoro::Task<void>(double)> onProgress = [this, a](double fraction) -> QCoro::Task<void> {
        if (UploadRecord* now = find(a->key)) {
            now->progress = fraction;
            changed();
        }
        co_return;
    };
    auto sending = uploader.run(resume, onCreated, onProgress, a->stop.get_token());
    co_await sending;
    if (!alive.lock()) co_return;
    throwIfStopped(a->stop);

    // 16 to 18. The copy's facts and the final columns.
    auto loadingCopyFacts = VideoInfo::load(copy);
    const VideoInfo copyInfo = co_await loadingCopyFacts;
    if (!alive.lock()) co_return;
    throwIfStopped(a->stop);
    if (UploadRecord* now = record()) {
        now->state = State::processing;
        changed();
    }
    nlohmann::json final{
        {"status", "ready"},         {"storage_path", prefix + "/video.mp4"}, {"width", copyInfo.width},
        {"height", copyInfo.height}, {"size_bytes", copyInfo.bytes},
    };

    // 19, 20. The thumbnail.
    {
        auto askingForThumbnail = env_.auth->credentials();
        const AuthService::Credentials fresh = co_await askingForThumbnail;
        const fs::path pictured = plan ? copy : source();
        auto thumbnailing = VideoInfo::thumbnailJPEG(pictured);
        const std::optional<QByteArray> jpeg = co_await thumbnailing;
        if (!alive.lock()) co_return;
        throwIfStopped(a->stop);
        if (jpeg) {
            const BackendClient client(*env_.http, env_.config, fresh.accessToken);
            auto storingThumbnail = client.uploadObject(jpeg->toStdString(), prefix + "/thumb.jpg", "image/jpeg");
            co_await storingThumbnail;
            final["thumbnail_path"] = prefix + "/thumb.jpg";
        }
    }

    // 21. The analysis, which may still be running.
    const Insights insights = co_await *analysis;
    if (!alive.lock()) co_return;
    // A stop while waiting ended the analysis early; its empty insights must
    // not complete the row.
    throwIfStopped(a->stop);

    // 22 to 24. Captions and text columns.
    auto askingForCaptions = env_.auth->credentials();
    const AuthService::Credentials fresh = co_await askingForCaptions;
    const BackendClient client(*env_.http, env_.config, fresh.accessToken);
    if (insights.captionsVTT && (!plan || !plan->project.captions.show)) {
        auto storingCaptions = client.uploadObject(*insights.captionsVTT, prefix + "/captions.vtt", "text/vtt");
        co_await storingCaptions;
        final["captions_path"] = prefix + "/captions.vtt";
    }
    if (insights.transcript) final["transcript"] = *insights.transcript;
    if (insights.summary) final["description"] = Captions::prefix(*insights.summary, 5000);
    if (insights.title && automaticName) final["title"] = Captions::prefix(*insights.title, 200);

    // 25, 26. The row is complete; the cached copies are no longer needed.
    auto completing = client.updateVideo(videoID, std::move(final));
    co_await completing;
    UploadCopy::removeCachedCopies(env_.cacheFolder, videoID);
}

}  // namespace kivo
