#include "cloud/UploadAttempt.h"

#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <optional>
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
#include "cloud/UploadManager.h"
#include "cloud/UploadStore.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/OnWorker.h"
#include "platform/media/VideoInfo.h"

namespace kivo {

namespace fs = std::filesystem;
using State = UploadRecord::State;

namespace {

double roundedThousandths(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return std::strtod(text, nullptr);
}

bool automaticName(const std::string& name) {
    return name.rfind("KIVO 20", 0) == 0;
}

}  // namespace

// The speech analysis of the attempt: it runs beside the copy and the
// transfer, and stops with the attempt, since an unread transcription would
// otherwise hold a pool thread to its end, once more on every retry.
struct UploadAttempt::Analysis {
    std::stop_source stop;
    std::stop_callback<std::function<void()>> stopWithAttempt;
    QCoro::Task<Insights> insights;

    explicit Analysis(std::stop_token attempt)
        : stopWithAttempt(std::move(attempt),
                          std::function<void()>([source = stop]() mutable { source.request_stop(); })) {}
};

UploadAttempt::UploadAttempt(Queue& queue, Services services, std::string key, fs::path file)
    : queue_(&queue), services_(std::move(services)), key_(std::move(key)), file_(std::move(file)) {}

UploadAttempt::~UploadAttempt() {
    stopAnalysis();
}

void UploadAttempt::follow(std::string key, fs::path file) {
    if (facts.source == file_) facts.source = file;
    key_ = std::move(key);
    file_ = std::move(file);
}

void UploadAttempt::stop() {
    stop_.request_stop();
}

void UploadAttempt::stopForSignOut() {
    signedOut_ = true;
    stop_.request_stop();
}

void UploadAttempt::stopForTrash() {
    trashed_ = true;
    stop_.request_stop();
}

void UploadAttempt::abandon() {
    queue_ = nullptr;
    stop_.request_stop();
}

UploadRecord* UploadAttempt::record() {
    return queue_ ? queue_->find(key_) : nullptr;
}

void UploadAttempt::save() {
    if (queue_) queue_->save();
}

void UploadAttempt::changed() {
    if (queue_) queue_->changed();
}

void UploadAttempt::checkpoint() const {
    if (stop_.stop_requested()) throw UploadCancelled();
}

void UploadAttempt::startAnalysis(const fs::path& movie) {
    analysis_ = std::make_unique<Analysis>(stop_.get_token());
    Intelligence::Transcriber transcriber = services_.transcriber;
    analysis_->insights = Intelligence::analyze(movie, analysis_->stop.get_token(), std::move(transcriber));
}

void UploadAttempt::stopAnalysis() {
    if (analysis_) analysis_->stop.request_stop();
}

QCoro::Task<void> UploadAttempt::run() {
    // Stops an analysis whose result this attempt will not read.
    struct StopAnalysisOnExit {
        UploadAttempt& attempt;
        ~StopAnalysisOnExit() { attempt.stopAnalysis(); }
    };
    std::shared_ptr<UploadAttempt> self = shared_from_this();
    const StopAnalysisOnExit stopAnalysisOnExit{*self};
    auto preparing = prepare();
    co_await preparing;
    auto makingRow = row();
    co_await makingRow;
    auto copying = copy();
    co_await copying;
    auto sending = transfer();
    co_await sending;
    auto finishing = finish();
    co_await finishing;
}

QCoro::Task<void> UploadAttempt::prepare() {
    // A separate file stands in for the recording while it exists, and only
    // when it is one of KIVO's own: a link may have been swapped since the
    // record was read.
    std::optional<fs::path> separateFile;
    if (const UploadRecord* r = record(); r && r->sourceFile) {
        std::error_code ec;
        separateFile = UploadStore::insideFolders(*r->sourceFile, services_.sourceFolders);
        if (!separateFile)
            Log::info("upload of " + key_ +
                      " sends the recording: its source file lies outside KIVO's folders: " + *r->sourceFile);
        else if (!fs::exists(*separateFile, ec))
            separateFile.reset();
    }
    const bool separate = separateFile.has_value();
    facts.source = separate ? *separateFile : file_;

    auto asking = services_.auth->credentials();
    const AuthService::Credentials credentials = co_await asking;
    checkpoint();
    facts.userID = credentials.userID;
    facts.accessToken = credentials.accessToken;
    // Checked before anything is sent: the row belongs to someone else.
    if (const UploadRecord* now = record(); now && now->ownerID && *now->ownerID != credentials.userID)
        throw BackendError::http(403, "This recording was uploaded from a different account.");

    auto loadingFacts = VideoInfo::load(facts.source);
    const VideoInfo info = co_await loadingFacts;
    checkpoint();
    facts.profile = UploadProfiles::current(*services_.defaults);
    facts.plan.reset();
    if (!separate) {
        if (services_.renderer) {
            // The settings are read here, on the main thread that owns them.
            NewEditSettings newEdit;
            if (services_.presets && services_.standard) newEdit = services_.presets->newEdit(*services_.standard);
            auto planning =
                onWorker([file = file_, info, newEdit] { return UploadCopy::renderPlan(file, info, newEdit); });
            std::optional<UploadCopy::RenderPlan> plan = co_await planning;
            checkpoint();
            if (plan) facts.plan = std::make_shared<const UploadCopy::RenderPlan>(std::move(*plan));
        } else {
            Log::warning("upload copy of " + key_ + " is transcoded: no renderer for edits was given");
        }
    }

    if (facts.plan) {
        const QSize size = services_.renderer->expectedSize(facts.profile, facts.plan->project, info);
        facts.expectedWidth = size.width();
        facts.expectedHeight = size.height();
        facts.expectedDuration = 0;
        for (const auto& s : facts.plan->project.segments) facts.expectedDuration += (s.end - s.start) / s.speed;
    } else {
        const QSizeF size = Transcoder::outputSize(QSizeF(info.width, info.height), facts.profile);
        facts.expectedWidth = size.width();
        facts.expectedHeight = size.height();
        facts.expectedDuration = info.duration;
    }
}

QCoro::Task<void> UploadAttempt::row() {
    const BackendClient client(*services_.http, services_.config, facts.accessToken);
    const UploadRecord* r = record();
    if (!r || !r->videoID) {
        const std::string name = file_.stem().string();
        nlohmann::json columns{
            {"title", automaticName(name) ? std::string("Untitled KIVO") : Captions::prefix(name, 200)},
            {"status", "uploading"},
            {"duration_s", roundedThousandths(facts.expectedDuration)},
            {"width", int64_t(facts.expectedWidth)},
            {"height", int64_t(facts.expectedHeight)},
        };
        auto inserting = client.insertVideo(std::move(columns));
        const BackendClient::NewVideo made = co_await inserting;
        if (!queue_) throw UploadCancelled();
        // The id and slug name files, storage paths and the link.
        if (!UploadManager::isSafeIdentifier(made.id) || !UploadManager::isSafeIdentifier(made.slug))
            throw BackendError::badResponse();
        if (UploadRecord* now = record()) {
            now->videoID = made.id;
            now->slug = made.slug;
            now->ownerID = facts.userID;
        }
        save();
        changed();
        const std::string link = Backend::siteUrl(*services_.standard, services_.config) + "/v/" + made.slug;
        Log::info("video row " + made.id + " -> " + link);
        // The row is kept in the record first, so that a later attempt reuses it.
        checkpoint();
        if (queue_->copiesLinkFor(key_)) queue_->copyLink(link);
    } else {
        nlohmann::json columns{{"status", "uploading"}};
        auto marking = client.updateVideo(*r->videoID, std::move(columns));
        co_await marking;
        // Marked even when stopped meanwhile: a re-share that ends for good
        // puts the row back to "ready".
        rowMarkedUploading_ = true;
        checkpoint();
    }

    // The record may have gone while the row was made.
    r = record();
    if (!r || !r->videoID || !UploadManager::isSafeIdentifier(*r->videoID)) throw BackendError::badResponse();
    facts.videoID = *r->videoID;
    facts.storagePrefix = facts.userID + "/" + facts.videoID;
}

QCoro::Task<void> UploadAttempt::copy() {
    // Without an edit to render, the analysis hears the source while the copy is made.
    if (!facts.plan) startAnalysis(facts.source);

    UploadCopy::Job job;
    job.recording = facts.source;
    job.videoID = facts.videoID;
    job.profile = facts.profile;
    job.cacheFolder = services_.cacheFolder;
    job.plan = facts.plan.get();
    job.renderer = services_.renderer;
    job.cap = services_.copySizeCap;
    job.stop = stop_.get_token();
    std::weak_ptr<UploadAttempt> weak = weak_from_this();
    job.onPreparing = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (UploadRecord* now = self->record()) {
            now->state = State::preparing;
            now->progress = 0;
            self->changed();
        }
    };
    job.onProgress = [weak](double fraction) {
        MainThread::post([weak, fraction] {
            auto self = weak.lock();
            if (!self) return;
            if (UploadRecord* now = self->record()) {
                now->progress = fraction;
                self->changed();
            }
        });
    };
    auto copying = UploadCopy::make(std::move(job));
    facts.copy = co_await copying;
    checkpoint();

    // A rendered edit is heard from the copy, whose timeline has the edit's
    // cuts and speeds.
    if (!analysis_) startAnalysis(facts.copy);

    if (UploadRecord* now = record()) {
        // A stored tus address belongs to one copy file only.
        if (now->tusFile != facts.copy.filename().string()) {
            now->tusURL.reset();
            now->tusFile = facts.copy.filename().string();
        }
        now->state = State::uploading;
        now->progress = 0;
        changed();
    }
}

QCoro::Task<void> UploadAttempt::transfer() {
    // The size first, so that the row shows it during the transfer.
    std::error_code ec;
    if (const auto size = fs::file_size(facts.copy, ec); !ec) {
        auto asking = services_.auth->credentials();
        const AuthService::Credentials fresh = co_await asking;
        checkpoint();
        const BackendClient client(*services_.http, services_.config, fresh.accessToken);
        nlohmann::json columns{{"size_bytes", int64_t(size)}};
        auto sizing = client.updateVideo(facts.videoID, std::move(columns));
        co_await sizing;
        checkpoint();
    }

    TusUploader uploader;
    uploader.http = services_.http;
    uploader.config = services_.config;
    uploader.file = facts.copy;
    uploader.objectPath = facts.storagePrefix + "/video.mp4";
    uploader.contentType = "video/mp4";
    AuthService* auth = services_.auth;
    uploader.token = [auth]() -> QCoro::Task<std::string> {
        auto asking = auth->credentials();
        const AuthService::Credentials c = co_await asking;
        co_return c.accessToken;
    };
    std::optional<QUrl> resume;
    if (const UploadRecord* now = record(); now && now->tusURL) {
        QUrl url(QString::fromStdString(*now->tusURL));
        if (url.isValid() && !url.isRelative()) resume = url;
    }
    std::function<QCoro::Task<void>(QUrl)> onCreated = [this](QUrl url) -> QCoro::Task<void> {
        if (UploadRecord* now = record()) now->tusURL = url.toString(QUrl::FullyEncoded).toStdString();
        save();
        changed();
        co_return;
    };
    std::function<QCoro::Task<void>(double)> onProgress = [this](double fraction) -> QCoro::Task<void> {
        if (UploadRecord* now = record()) {
            now->progress = fraction;
            changed();
        }
        co_return;
    };
    auto sending = uploader.run(resume, onCreated, onProgress, stop_.get_token());
    co_await sending;
    checkpoint();
}

QCoro::Task<void> UploadAttempt::finish() {
    const std::string& prefix = facts.storagePrefix;
    auto loadingCopyFacts = VideoInfo::load(facts.copy);
    const VideoInfo copyInfo = co_await loadingCopyFacts;
    checkpoint();
    if (UploadRecord* now = record()) {
        now->state = State::processing;
        changed();
    }
    nlohmann::json final{
        {"status", "ready"},         {"storage_path", prefix + "/video.mp4"}, {"width", copyInfo.width},
        {"height", copyInfo.height}, {"size_bytes", copyInfo.bytes},
    };

    {
        auto asking = services_.auth->credentials();
        const AuthService::Credentials fresh = co_await asking;
        checkpoint();
        // A rendered copy shows the edit; a transcoded one the source.
        const fs::path pictured = facts.plan ? facts.copy : facts.source;
        auto thumbnailing = VideoInfo::thumbnailJPEG(pictured);
        const std::optional<QByteArray> jpeg = co_await thumbnailing;
        checkpoint();
        if (jpeg) {
            const BackendClient client(*services_.http, services_.config, fresh.accessToken);
            auto storing = client.uploadObject(jpeg->toStdString(), prefix + "/thumb.jpg", "image/jpeg");
            co_await storing;
            checkpoint();
            final["thumbnail_path"] = prefix + "/thumb.jpg";
        }
    }

    // The analysis may still be running: this is the one place that waits for it.
    if (!analysis_) startAnalysis(facts.plan ? facts.copy : facts.source);
    const Insights insights = co_await analysis_->insights;
    // A stop while waiting ended the analysis early; its empty insights must
    // not complete the row.
    checkpoint();

    auto asking = services_.auth->credentials();
    const AuthService::Credentials fresh = co_await asking;
    checkpoint();
    const BackendClient client(*services_.http, services_.config, fresh.accessToken);
    // An edit that shows its captions in the picture needs no captions file.
    if (insights.captionsVTT && (!facts.plan || !facts.plan->project.captions.show)) {
        auto storing = client.uploadObject(*insights.captionsVTT, prefix + "/captions.vtt", "text/vtt");
        co_await storing;
        checkpoint();
        final["captions_path"] = prefix + "/captions.vtt";
    }
    if (insights.transcript) final["transcript"] = *insights.transcript;
    if (insights.summary) final["description"] = Captions::prefix(*insights.summary, 5000);
    // A name the user gave is never replaced.
    if (insights.title && automaticName(file_.stem().string())) final["title"] = Captions::prefix(*insights.title, 200);

    auto completing = client.updateVideo(facts.videoID, std::move(final));
    co_await completing;
    // The row is complete; the cached copies are no longer needed.
    UploadCopy::removeCachedCopies(services_.cacheFolder, facts.videoID);
}

}  // namespace kivo
