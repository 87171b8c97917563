// Whole uploads of generated recordings through the queue, against the
// stand-in backend: the row, the stored objects, the link, and resumption
// through dropped connections, server errors and a backend that crashed.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stop_token>

#include "../UploadFixture.h"
#include "MediaFixtures.h"
#include "cloud/UploadCopy.h"
#include "doubles/LogText.h"
#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "platform/SpeechRecognizer.h"
#include "platform/media/VideoInfo.h"

using namespace kivo;
using State = UploadRecord::State;

namespace {

std::string sha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Transcriptions that never finish on their own: each waits until its stop is
// requested (then ends as a stopped one) or the test lets it go.
class HeldTranscriptions {
public:
    ~HeldTranscriptions() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return running_ == 0; });
    }

    Intelligence::Transcriber transcriber() {
        return [this](const std::filesystem::path&, std::stop_token stop) -> OnDeviceSpeech::Transcript {
            std::unique_lock lock(mutex_);
            ++started_;
            ++running_;
            changed_.wait(lock, stop, [&] { return released_; });
            --running_;
            changed_.notify_all();
            if (stop.stop_requested()) {
                ++stopped_;
                throw SpeechStopped();
            }
            return {};
        };
    }

    int started() {
        std::scoped_lock lock(mutex_);
        return started_;
    }
    int running() {
        std::scoped_lock lock(mutex_);
        return running_;
    }
    int stopped() {
        std::scoped_lock lock(mutex_);
        return stopped_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int started_ = 0, running_ = 0, stopped_ = 0;
    bool released_ = false;
};

class UploadPipelineTest : public ::testing::Test {
protected:
    // The platform's recogniser only where its captions are checked: it would
    // hear nothing in the other recordings' tone, at the cost of loading its
    // model for every attempt.
    UploadPipelineTest() : server(data.path()), fixture(server) {
        fixture.transcriber = [](const std::filesystem::path&, std::stop_token) {
            return OnDeviceSpeech::Transcript{};
        };
    }

    // A recording of w x h, long enough for the speech when there is any. The
    // upload converts it whole, so the cases whose checks do not hang on the
    // size use a small one.
    std::filesystem::path recording(const std::string& name, const std::string& speech = {}, int w = 640, int h = 360) {
        auto path = fixture.library() / name;
        test::makeMovie(path, w, h, speech.empty() ? 2 : 6, speech);
        return path;
    }

    // The copy as it was sent: read while the record is "processing", before
    // the cache is cleared.
    void watchCopy(UploadManager& m, const std::string& key) {
        QObject::connect(&m, &UploadManager::recordsChanged, [this, &m, key] {
            auto r = m.record(key);
            if (!r || r->state != State::processing || !r->tusFile) return;
            const auto file = fixture.cache() / *r->tusFile;
            if (std::filesystem::exists(file)) sentSha = sha256(file);
        });
    }

    bool finished(UploadManager& m, const std::string& key) {
        return test::spinUntil(
            [&] {
                auto r = m.record(key);
                return !m.busy() && r && (r->state == State::ready || r->state == State::failed);
            },
            240000);
    }

    // The record once the attempt has ended; a transient failure gets one
    // more attempt, as when the network comes back.
    UploadRecord doneAfterOneRetry(UploadManager& m, const std::string& key) {
        EXPECT_TRUE(finished(m, key));
        auto r = *m.record(key);
        if (r.state == State::failed) {
            EXPECT_TRUE(r.transient) << r.error.value_or("");
            const int64_t before = r.attempts;
            fixture.network->report(true);
            EXPECT_TRUE(test::spinUntil([&] { return m.record(key)->attempts > before; }));
            EXPECT_TRUE(finished(m, key));
            r = *m.record(key);
        }
        return r;
    }

    // Signed in, with a short recording whose uploads transcribe through `held`.
    std::filesystem::path smallRecordingTranscribedBy(HeldTranscriptions& held, const std::string& name) {
        fixture.transcriber = held.transcriber();
        fixture.signIn();
        auto file = fixture.library() / name;
        test::makeMovie(file, 320, 240, 2);
        return file;
    }

    nlohmann::json rowOf(const UploadRecord& r) { return server.state()["rows"][*r.videoID]; }

    test::TempDir data;
    test::StandIn server;
    test::UploadFixture fixture;
    std::string sentSha;
};

TEST_F(UploadPipelineTest, ANewRecordingGoesUpWholeWithItsLinkThumbnailAndCaptions) {
    fixture.transcriber = {};
    fixture.signIn();
    const auto file = recording("KIVO 2025-01-02 at 10.00.00.mp4",
                                "Hello everyone. Today we are looking at the dashboard and its settings.");
    auto m = fixture.makeManager();
    const std::string key = file.filename();
    watchCopy(*m, key);
    m->enqueue(file, true);
    ASSERT_TRUE(finished(*m, key));
    const auto r = *m->record(key);
    ASSERT_EQ(r.state, State::ready) << r.error.value_or("");
    ASSERT_TRUE(r.videoID && r.slug);
    EXPECT_EQ(r.progress, 1);
    EXPECT_FALSE(r.tusURL);

    const std::string link = "https://site.test/v/" + *r.slug;
    EXPECT_EQ(fixture.clipboard, link);
    EXPECT_EQ(fixture.linksReported, std::vector<std::string>{link});

    const auto state = server.state();
    const auto inserts = server.requests("insert");
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0]["json"]["title"], "Untitled KIVO");
    EXPECT_EQ(inserts[0]["json"]["width"], 640);
    EXPECT_EQ(inserts[0]["json"]["height"], 360);
    EXPECT_NEAR(inserts[0]["json"]["duration_s"].get<double>(), 6.0, 0.1);

    const auto row = state["rows"][*r.videoID];
    const std::string prefix = row["user_id"].get<std::string>() + "/" + *r.videoID;
    EXPECT_EQ(row["status"], "ready");
    EXPECT_EQ(row["storage_path"], prefix + "/video.mp4");
    EXPECT_EQ(row["thumbnail_path"], prefix + "/thumb.jpg");
    const auto& objects = state["objects"];
    ASSERT_TRUE(objects.contains(prefix + "/video.mp4"));
    EXPECT_EQ(objects[prefix + "/video.mp4"]["sha256"], sentSha) << "the stored video is the copy, byte for byte";
    EXPECT_EQ(objects[prefix + "/video.mp4"]["size"], row["size_bytes"]);
    EXPECT_EQ(objects[prefix + "/thumb.jpg"]["content_type"], "image/jpeg");
    // The speech model recognises the generated sentence well enough to caption it.
    ASSERT_TRUE(objects.contains(prefix + "/captions.vtt"));
    EXPECT_EQ(server.object(prefix + "/captions.vtt").rfind("WEBVTT\n\n1\n", 0), 0u);
    EXPECT_EQ(row["captions_path"], prefix + "/captions.vtt");
    EXPECT_TRUE(row["transcript"].is_string());
    EXPECT_FALSE(row.contains("description")) << "no language model: no summary";
    EXPECT_FALSE(std::filesystem::exists(UploadCopy::copyFile(fixture.cache(), *r.videoID, UploadProfile::hd1080)));
}

TEST_F(UploadPipelineTest, ResumesThroughAServerErrorAndACrashedBackend) {
    fixture.signIn();
    const auto file = recording("Quarterly demo.mp4");
    const std::string key = file.filename();
    server.fault({{"route", "tus-patch"}, {"status", 503}});
    auto m = fixture.makeManager();
    watchCopy(*m, key);
    m->enqueue(file, false);
    ASSERT_TRUE(finished(*m, key));
    auto r = *m->record(key);
    ASSERT_EQ(r.state, State::failed);
    EXPECT_EQ(r.error, "Server error 503.");
    EXPECT_TRUE(r.transient);
    ASSERT_TRUE(r.tusURL) << "the upload's address is kept for the next attempt";

    // The backend dies while a chunk is on its way, and comes back on the
    // same data and port.
    server.fault({{"route", "tus-patch"}, {"delay", 5}});
    fixture.network->report(true);
    ASSERT_TRUE(test::spinUntil([&] { return server.count("tus-patch") >= 2; }));
    server.crashAndRestart();
    r = doneAfterOneRetry(*m, key);
    ASSERT_EQ(r.state, State::ready) << r.error.value_or("");
    EXPECT_EQ(server.count("tus-create"), 0) << "the restarted backend's upload was resumed, not made anew";
    const auto state = server.state();
    const auto row = state["rows"][*r.videoID];
    EXPECT_EQ(row["title"], "Quarterly demo");
    EXPECT_EQ(state["objects"][row["storage_path"].get<std::string>()]["sha256"], sentSha);
    EXPECT_EQ(state["uploads"].size(), 1u);
    EXPECT_EQ(r.attempts, 0);
}

// The server keeps the part of a chunk that arrived before the connection
// broke; the same attempt goes on from the server's offset, without waiting
// for the queue's retry.
TEST_F(UploadPipelineTest, ResumesAfterAConnectionDroppedMidChunkWithinTheAttempt) {
    fixture.signIn();
    const auto file = recording("b.mp4");
    const std::string key = file.filename();
    server.fault({{"route", "tus-patch"}, {"drop_after", 50'000}});
    auto m = fixture.makeManager();
    watchCopy(*m, key);
    bool failedOnce = false;
    QObject::connect(m.get(), &UploadManager::recordsChanged, [&] {
        if (auto r = m->record(key); r && r->state == State::failed) failedOnce = true;
    });
    m->enqueue(file, false);
    ASSERT_TRUE(finished(*m, key));
    const auto r = *m->record(key);
    ASSERT_EQ(r.state, State::ready) << r.error.value_or("");
    EXPECT_FALSE(failedOnce) << "the attempt gave up on the dropped connection";
    EXPECT_EQ(server.count("tus-head"), 1);
    const auto patches = server.requests("tus-patch");
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[1]["headers"]["upload-offset"], "50000");
    const auto state = server.state();
    EXPECT_EQ(state["uploads"].size(), 1u);
    EXPECT_EQ(state["objects"][state["rows"][*r.videoID]["storage_path"].get<std::string>()]["sha256"], sentSha);
}

TEST_F(UploadPipelineTest, AShareAgainReusesTheRowAndAFailedOneLeavesItReady) {
    fixture.signIn();
    const auto file = recording("KIVO 2025-01-03 at 11.00.00.mp4");
    const std::string key = file.filename();
    auto m = fixture.makeManager();
    m->enqueue(file, false);
    ASSERT_TRUE(finished(*m, key));
    auto first = *m->record(key);
    ASSERT_EQ(first.state, State::ready) << first.error.value_or("");
    EXPECT_FALSE(fixture.clipboard) << "not asked to copy the link";
    // This recording has no speech, so no captions: the final update leaves
    // the column out rather than sending it empty.
    const auto updates = server.requests("update");
    ASSERT_FALSE(updates.empty());
    const auto& final = updates.back()["json"];
    EXPECT_EQ(final["status"], "ready");
    EXPECT_FALSE(final.contains("captions_path")) << final.dump();

    m->shareProject(file);
    EXPECT_EQ(fixture.clipboard, "https://site.test/v/" + *first.slug);
    ASSERT_TRUE(finished(*m, key));
    auto second = *m->record(key);
    ASSERT_EQ(second.state, State::ready) << second.error.value_or("");
    EXPECT_EQ(second.videoID, first.videoID);
    EXPECT_EQ(server.requests("insert").size(), 1u);

    // A share that fails for good (the thumbnail is refused) puts the row
    // back to "ready": the earlier video is still there.
    server.fault({{"route", "object"}, {"status", 400}, {"body", R"({"message":"Bad object"})"}});
    m->shareProject(file);
    ASSERT_TRUE(finished(*m, key));
    auto third = *m->record(key);
    EXPECT_EQ(third.state, State::failed);
    EXPECT_EQ(third.error, "Bad object");
    EXPECT_FALSE(third.transient);
    ASSERT_TRUE(test::spinUntil([&] { return rowOf(third)["status"] == "ready"; }));
}

TEST_F(UploadPipelineTest, SigningOutStopsTheRunningUpload) {
    fixture.signIn();
    const auto file = recording("a.mp4");
    const std::string key = file.filename();
    server.fault({{"route", "tus-patch"}, {"delay", 2}});
    auto m = fixture.makeManager();
    m->enqueue(file, false);
    ASSERT_TRUE(test::spinUntil([&] { return server.count("tus-patch") >= 1; }, 120000));
    fixture.auth->signOut();
    ASSERT_TRUE(finished(*m, key));
    const auto r = *m->record(key);
    EXPECT_EQ(r.state, State::failed);
    EXPECT_EQ(r.error, "You're signed out. Sign in from KIVO \u203A Settings \u203A Account.");
    EXPECT_FALSE(r.transient);
    fixture.network->report(true);
    test::spinFor(300);
    EXPECT_EQ(m->record(key)->state, State::failed) << "nothing retries while signed out";
}

// A failed attempt stops the transcription it started beside the copy, so
// retries on a flaky network do not pile transcriptions up on the pool.
TEST_F(UploadPipelineTest, AFailedAttemptStopsItsTranscriptionAndARetryStartsOnlyOne) {
    HeldTranscriptions held;
    const auto file = smallRecordingTranscribedBy(held, "flaky.mp4");
    const std::string key = file.filename();
    server.fault({{"route", "tus-patch"}, {"status", 503}, {"times", 2}});
    auto m = fixture.makeManager();
    m->enqueue(file, false);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(finished(*m, key));
        const auto r = *m->record(key);
        ASSERT_EQ(r.state, State::failed);
        ASSERT_TRUE(r.transient) << r.error.value_or("");
        EXPECT_EQ(held.started(), attempt);
        ASSERT_TRUE(test::spinUntil([&] { return held.running() == 0; }, 30000)) << "the transcription goes on";
        EXPECT_EQ(held.stopped(), attempt);
        if (attempt == 2) break;
        fixture.network->report(true);
        ASSERT_TRUE(test::spinUntil([&] { return m->record(key)->attempts > r.attempts; }));
    }
}

// A sign-out while the attempt waits for the analysis stops the analysis too,
// and its empty result does not complete the row.
TEST_F(UploadPipelineTest, SigningOutWhileWaitingForTheAnalysisStopsItAndTheUpload) {
    HeldTranscriptions held;
    const auto file = smallRecordingTranscribedBy(held, "waiting.mp4");
    const std::string key = file.filename();
    auto m = fixture.makeManager();
    m->enqueue(file, false);
    // The thumbnail is the last request before the attempt waits for the analysis.
    ASSERT_TRUE(test::spinUntil([&] { return server.count("object") >= 1; }, 120000));
    ASSERT_EQ(held.running(), 1);

    fixture.auth->signOut();
    ASSERT_TRUE(test::spinUntil([&] { return held.running() == 0; }, 30000)) << "the transcription goes on";
    EXPECT_EQ(held.stopped(), 1);
    ASSERT_TRUE(finished(*m, key));
    const auto r = *m->record(key);
    EXPECT_EQ(r.state, State::failed);
    EXPECT_EQ(r.error, "You're signed out. Sign in from KIVO \u203A Settings \u203A Account.");
    EXPECT_NE(rowOf(r)["status"], "ready");
}

// Moving a recording to the Trash stops its running attempt: nothing more of
// it is sent and the row is not completed.
TEST_F(UploadPipelineTest, TrashingTheRecordingStopsItsRunningUpload) {
    HeldTranscriptions held;
    const auto file = smallRecordingTranscribedBy(held, "thrown away.mp4");
    const std::string key = file.filename();
    auto m = fixture.makeManager();
    m->enqueue(file, false);
    // The thumbnail is the last request before the attempt waits for the analysis.
    ASSERT_TRUE(test::spinUntil([&] { return server.count("object") >= 1; }, 120000));
    const std::string videoID = *m->record(key)->videoID;
    ASSERT_EQ(held.running(), 1);

    std::filesystem::remove(file);
    m->trashed(file);
    ASSERT_TRUE(test::spinUntil([&] { return !m->busy(); }, 30000)) << "the attempt goes on";
    EXPECT_EQ(held.stopped(), 1);
    EXPECT_FALSE(m->record(key));
    EXPECT_NE(server.state()["rows"][videoID]["status"], "ready");
    EXPECT_EQ(server.count("object"), 1) << "no captions were stored after the stop";
    EXPECT_NE(test::logText().find("upload of thrown away.mp4 stopped: the recording was moved to the Trash"),
              std::string::npos);
}

// A row id that would climb out of the cache folder and the user's storage
// folder is refused before anything is named after it.
TEST_F(UploadPipelineTest, ARowWithAnUnsafeIdIsABadResponse) {
    fixture.signIn();
    const auto file = recording("c.mp4");
    const std::string key = file.filename();
    server.fault({{"route", "insert"}, {"status", 201}, {"body", R"([{"id":"../../escape","slug":"ok"}])"}});
    auto m = fixture.makeManager();
    m->enqueue(file, true);
    ASSERT_TRUE(finished(*m, key));
    const auto r = *m->record(key);
    EXPECT_EQ(r.state, State::failed);
    EXPECT_EQ(r.error, "The server sent an unexpected response.");
    EXPECT_FALSE(r.transient);
    EXPECT_FALSE(r.videoID);
    EXPECT_FALSE(fixture.clipboard) << "no link is made from the reply";
    EXPECT_EQ(server.count("tus-create"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(fixture.cache()));
}

// A recording whose pointer was not drawn into the video gets a default
// edit, saved as its project, and the copy is that edit rendered at the
// canvas size the upload options give.
TEST_F(UploadPipelineTest, ARecordingWithAnEventLogIsRenderedFromItsDefaultEdit) {
    fixture.signIn();
    // Large enough that the 720p canvas is smaller than the recording.
    const auto file = recording("KIVO 2025-01-04 at 12.00.00.mp4", {}, 1920, 1080);
    EventLog log;
    log.duration = 2;
    log.videoWidth = 1920;
    log.videoHeight = 1080;
    log.cursorInVideo = false;
    log.audioTracks = {"system"};
    log.captureRects = {{0, 0, 0, 1920, 1080}};
    std::filesystem::create_directories(ProjectFiles::folder(file));
    log.save(ProjectFiles::folder(file) / ProjectFiles::eventsFile);
    fixture.defaults.setString("uploadProfile", "hd720");
    const std::string key = file.filename();
    auto m = fixture.makeManager();
    watchCopy(*m, key);
    m->enqueue(file, false);
    ASSERT_TRUE(finished(*m, key));
    const auto r = *m->record(key);
    ASSERT_EQ(r.state, State::ready) << r.error.value_or("");
    const auto project = EditProject::load(file);
    ASSERT_TRUE(project) << "the default edit is kept as the recording's project";
    const auto row = server.state()["rows"][*r.videoID];
    const auto expected = fixture.renderer.expectedSize(UploadProfile::hd720, *project, VideoInfo::read(file));
    EXPECT_EQ(server.requests("insert")[0]["json"]["width"], expected.width());
    EXPECT_EQ(row["width"], expected.width()) << "the copy has the canvas size the insert announced";
    EXPECT_EQ(row["height"], expected.height());
    EXPECT_LE(std::max(row["width"].get<int>(), row["height"].get<int>()), 1280);
    EXPECT_EQ(server.state()["objects"][row["storage_path"].get<std::string>()]["sha256"], sentSha);
    EXPECT_NE(test::logText().find("rendered 720p in "), std::string::npos);
}

}  // namespace
