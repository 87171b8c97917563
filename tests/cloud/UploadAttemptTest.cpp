// The stages of one upload, each run alone against the stand-in backend:
// what a stage leaves in the record when it succeeds, fails or is stopped.
// The whole run, with real movies, is in slow/UploadPipelineTest.
#include <gtest/gtest.h>

#include <fstream>

#include "UploadFixture.h"
#include "cloud/BackendError.h"
#include "cloud/TusUploader.h"
#include "cloud/UploadAttempt.h"
#include "cloud/UploadCopy.h"
#include "doubles/TempDir.h"

using namespace kivo;
using State = UploadRecord::State;

namespace {

// The queue an attempt runs in: its records, how often it saved, the marks
// and the links copied. Once `gone` is set, any use counts as a fault.
struct FakeQueue : UploadAttempt::Queue {
    UploadRecords records;
    std::set<std::string> marked;
    std::vector<std::string> links;
    int saves = 0;
    bool gone = false;
    int usedAfterGone = 0;

    UploadRecord* find(const std::string& key) override {
        if (gone) ++usedAfterGone;
        auto it = records.find(key);
        return it == records.end() ? nullptr : &it->second;
    }
    void save() override {
        if (gone) ++usedAfterGone;
        ++saves;
    }
    void changed() override {
        if (gone) ++usedAfterGone;
    }
    bool copiesLinkFor(const std::string& key) const override { return marked.count(key) > 0; }
    void copyLink(const std::string& link) override {
        if (gone) ++usedAfterGone;
        links.push_back(link);
    }
};

// The exception a stage ended with, or none.
template <class Task>
std::exception_ptr outcome(Task&& task) {
    try {
        test::wait(std::forward<Task>(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::string sentence(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool cancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UploadCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

class UploadAttemptTest : public test::StandInSuite {
protected:
    void SetUp() override {
        server->reset();
        fixture.signIn();
        fixture.standard.setString("siteURL", "https://watch.example");
    }

    std::shared_ptr<UploadAttempt> attempt(const std::string& key, UploadRecord record = {}) {
        queue.records[key] = record;
        const auto file = fixture.library() / key;
        std::ofstream(file) << "movie";
        UploadAttempt::Services s;
        s.http = &server->http();
        s.auth = fixture.auth.get();
        s.config = server->config();
        s.standard = &fixture.standard;
        s.defaults = &fixture.defaults;
        s.cacheFolder = fixture.cache();
        s.sourceFolders = {fixture.library(), fixture.cache()};
        s.copySizeCap = UploadCopy::sizeCap;
        // No speech: the analysis ends at once with nothing.
        s.transcriber = [](const std::filesystem::path&, std::stop_token) { return OnDeviceSpeech::Transcript{}; };
        auto a = std::make_shared<UploadAttempt>(queue, std::move(s), key, file);
        a->facts.source = file;
        a->facts.userID = fixture.auth->userID().value_or("");  // none once signed out
        a->facts.accessToken = server->signIn()["access_token"].get<std::string>();
        a->facts.expectedWidth = 1279.6;
        a->facts.expectedHeight = 720.4;
        a->facts.expectedDuration = 12.34567;
        return a;
    }

    // A row made by the row stage, and the copy file of the stage after it.
    std::shared_ptr<UploadAttempt> attemptWithRowAndCopy(const std::string& key, int64_t bytes) {
        auto a = attempt(key);
        EXPECT_FALSE(outcome(a->row()));
        a->facts.copy = UploadCopy::copyFile(fixture.cache(), a->facts.videoID, a->facts.profile);
        std::ofstream(a->facts.copy, std::ios::binary) << std::string(bytes, 'c');
        queue.records[key].tusFile = a->facts.copy.filename().string();
        return a;
    }

    test::UploadFixture fixture{*server};
    FakeQueue queue;
};

TEST_F(UploadAttemptTest, ANewRowIsKeptAtOnceAndItsLinkCopiedOnlyWhenAsked) {
    struct Case {
        std::string key;
        bool marked;
        std::string title;
    };
    const std::string longName(250, 'n');
    for (const Case& c :
         {Case{"KIVO 2025-01-01 at 09.00.00.mp4", true, "Untitled KIVO"},
          Case{"Quarterly demo.mp4", false, "Quarterly demo"}, Case{longName + ".mp4", false, std::string(200, 'n')}}) {
        SCOPED_TRACE(c.key);
        server->reset();
        queue = {};
        if (c.marked) queue.marked.insert(c.key);
        auto a = attempt(c.key);
        ASSERT_FALSE(outcome(a->row()));
        const auto& r = queue.records[c.key];
        ASSERT_TRUE(r.videoID && r.slug);
        EXPECT_EQ(r.ownerID, a->facts.userID);
        EXPECT_EQ(queue.saves, 1) << "the row is written to uploads.json at once";
        EXPECT_EQ(a->facts.videoID, *r.videoID);
        EXPECT_EQ(a->facts.storagePrefix, a->facts.userID + "/" + *r.videoID);
        const auto insert = server->requests("insert").at(0)["json"];
        EXPECT_EQ(insert, (nlohmann::json{{"title", c.title},
                                          {"status", "uploading"},
                                          {"duration_s", 12.346},
                                          {"width", 1279},
                                          {"height", 720}}));
        EXPECT_EQ(queue.links, c.marked ? std::vector<std::string>{"https://watch.example/v/" + *r.slug}
                                        : std::vector<std::string>{});
        EXPECT_FALSE(a->rowMarkedUploading());
    }
}

TEST_F(UploadAttemptTest, AnExistingRowIsMarkedUploadingAndItsLinkNotCopiedAgain) {
    UploadRecord existing;
    existing.videoID = "V1";
    existing.slug = "s1";
    queue.marked.insert("a.mp4");
    auto a = attempt("a.mp4", existing);
    ASSERT_FALSE(outcome(a->row()));
    EXPECT_EQ(server->count("insert"), 0);
    ASSERT_EQ(server->count("update"), 1);
    EXPECT_EQ(server->requests("update")[0]["json"], (nlohmann::json{{"status", "uploading"}}));
    EXPECT_TRUE(a->rowMarkedUploading());
    EXPECT_TRUE(queue.links.empty());
    EXPECT_EQ(a->facts.videoID, "V1");
}

// A stop while the backend makes the row: the row it made is still kept, so
// that the next attempt reuses it instead of making another, but nothing
// more is done with it.
TEST_F(UploadAttemptTest, AStopWhileTheRowIsMadeKeepsTheRowAndCopiesNoLink) {
    queue.marked.insert("a.mp4");
    server->fault({{"route", "insert"}, {"delay", 0.5}});
    auto a = attempt("a.mp4");
    auto making = a->row();
    ASSERT_TRUE(test::spinUntil([&] { return server->count("insert") == 1; }));
    a->stop();
    const auto error = outcome(std::move(making));
    ASSERT_TRUE(error && cancelled(error));
    EXPECT_TRUE(queue.records["a.mp4"].videoID);
    EXPECT_EQ(queue.saves, 1);
    EXPECT_TRUE(queue.links.empty());

    // An existing row marked "uploading" meanwhile is known to be so, for
    // the queue to put a shared video back to "ready".
    UploadRecord existing;
    existing.videoID = "V1";
    server->fault({{"route", "update"}, {"delay", 0.5}});
    auto b = attempt("b.mp4", existing);
    auto marking = b->row();
    ASSERT_TRUE(test::spinUntil([&] { return server->count("update") == 1; }));
    b->stop();
    const auto stopped = outcome(std::move(marking));
    ASSERT_TRUE(stopped && cancelled(stopped));
    EXPECT_TRUE(b->rowMarkedUploading());
}

// Each failure of the row stage ends it with the sentence the record will
// show and leaves the record without a row it could not trust.
TEST_F(UploadAttemptTest, ARowThatFailsLeavesNoVideoInTheRecord) {
    struct Case {
        const char* what;
        nlohmann::json fault;
        bool removeRecordMeanwhile;
        std::string sentence;
        bool transient;
    };
    for (const Case& c : {
             Case{"server error", {{"route", "insert"}, {"status", 503}}, false, "Server error 503.", true},
             Case{"unsafe id",
                  {{"route", "insert"}, {"status", 201}, {"body", R"([{"id":"../x","slug":"ok"}])"}},
                  false,
                  "The server sent an unexpected response.",
                  false},
             Case{"record removed meanwhile",
                  {{"route", "insert"}, {"delay", 0.3}},
                  true,
                  "The server sent an unexpected response.",
                  false},
         }) {
        SCOPED_TRACE(c.what);
        server->reset();
        queue = {};
        server->fault(c.fault);
        auto a = attempt("a.mp4");
        auto making = a->row();
        if (c.removeRecordMeanwhile) {
            ASSERT_TRUE(test::spinUntil([&] { return server->count("insert") == 1; }));
            queue.records.erase("a.mp4");
        }
        const auto error = outcome(std::move(making));
        ASSERT_TRUE(error);
        EXPECT_EQ(sentence(error), c.sentence);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            EXPECT_EQ(BackendError::isTransient(e), c.transient);
        }
        if (!c.removeRecordMeanwhile) {
            EXPECT_FALSE(queue.records["a.mp4"].videoID);
        }
        EXPECT_TRUE(queue.links.empty());
        EXPECT_TRUE(a->facts.videoID.empty());
    }
}

// Checked before anything is sent.
TEST_F(UploadAttemptTest, PrepareRefusesAnotherAccountsRecordAndASignedOutUser) {
    UploadRecord foreign;
    foreign.videoID = "V1";
    foreign.ownerID = "someone else";
    auto a = attempt("a.mp4", foreign);
    auto error = outcome(a->prepare());
    ASSERT_TRUE(error);
    EXPECT_EQ(sentence(error), "This recording was uploaded from a different account.");
    EXPECT_EQ(queue.records["a.mp4"].videoID, "V1");

    fixture.auth->signOut();
    auto b = attempt("b.mp4");
    error = outcome(b->prepare());
    ASSERT_TRUE(error);
    EXPECT_EQ(sentence(error), "You're signed out. Sign in from KIVO \u203A Settings \u203A Account.");
    EXPECT_EQ(server->count("insert") + server->count("update"), 0);
}

// A record's source file is sent in place of the recording only while it is
// a file of KIVO's own, also when a link was swapped after the record was read.
TEST_F(UploadAttemptTest, PrepareSendsASourceFileOnlyFromInsideKivosFolders) {
    namespace fs = std::filesystem;
    test::TempDir elsewhere;
    std::ofstream(elsewhere / "secret.mp4") << "not a recording";
    std::ofstream(fixture.cache() / "copy.mp4") << "movie";
    fs::create_symlink(elsewhere / "secret.mp4", fixture.library() / "link.mp4");
    const std::pair<fs::path, bool> rows[] = {
        {elsewhere / "secret.mp4", false},
        {fixture.library() / "link.mp4", false},
        {fixture.library() / fs::relative(elsewhere / "secret.mp4", fixture.library()), false},
        {fixture.cache() / "missing.mp4", false},
        {fixture.cache() / "copy.mp4", true},
    };
    for (const auto& [source, used] : rows) {
        SCOPED_TRACE(source.string());
        UploadRecord r;
        r.sourceFile = source.string();
        auto a = attempt("victim.mp4", r);
        outcome(a->prepare());  // the movies are not real: the facts fail
        EXPECT_EQ(a->facts.source, used ? fs::canonical(source) : fixture.library() / "victim.mp4");
    }
}

// The copy stage with the copy already cached: the record shows "uploading"
// from 0, and the stored tus address survives only for this very copy file.
TEST_F(UploadAttemptTest, TheCopyStageKeepsTheTusAddressOnlyForTheSameCopyFile) {
    struct Case {
        const char* tusFile;
        bool kept;
    };
    for (const Case& c : {Case{"V1-hd1080.mp4", true}, Case{"V1-hd720.mp4", false}}) {
        SCOPED_TRACE(c.tusFile);
        UploadRecord r;
        r.videoID = "V1";
        r.state = State::uploading;
        r.progress = 0.5;
        r.tusURL = "http://127.0.0.1:1/upload/1";
        r.tusFile = c.tusFile;
        auto a = attempt("a.mp4", r);
        a->facts.videoID = "V1";
        a->facts.profile = UploadProfile::hd1080;
        std::ofstream(UploadCopy::copyFile(fixture.cache(), "V1", UploadProfile::hd1080)) << "copy";
        ASSERT_FALSE(outcome(a->copy()));
        const auto& now = queue.records["a.mp4"];
        EXPECT_EQ(a->facts.copy, UploadCopy::copyFile(fixture.cache(), "V1", UploadProfile::hd1080));
        EXPECT_EQ(now.state, State::uploading);
        EXPECT_EQ(now.progress, 0);
        EXPECT_EQ(now.tusFile, "V1-hd1080.mp4");
        EXPECT_EQ(now.tusURL.has_value(), c.kept);
    }
}

TEST_F(UploadAttemptTest, ACopyOverTheCapInEveryProfileFailsWithoutTouchingTheRecord) {
    UploadRecord r;
    r.videoID = "V1";
    r.tusURL = "http://127.0.0.1:1/upload/1";
    r.tusFile = "V1-hd1080.mp4";
    queue.records["a.mp4"] = r;
    for (auto profile : UploadProfiles::all)
        std::ofstream(UploadCopy::copyFile(fixture.cache(), "V1", profile)) << "too large";
    UploadAttempt::Services services;
    services.cacheFolder = fixture.cache();
    services.copySizeCap = 3;
    auto a = std::make_shared<UploadAttempt>(queue, services, "a.mp4", fixture.library() / "a.mp4");
    a->facts.videoID = "V1";
    a->facts.source = fixture.library() / "a.mp4";
    const auto error = outcome(a->copy());
    ASSERT_TRUE(error);
    EXPECT_EQ(sentence(error),
              "This recording is too long to upload (over 500 MB even at 720p). Trim it and try again.");
    EXPECT_EQ(queue.records["a.mp4"], r) << "the record stays as it was";
}

// The copy's size goes to the row before the transfer; the tus address is
// kept in uploads.json before the first chunk, and stays after a refused
// chunk, so that the next transfer resumes instead of starting again.
TEST_F(UploadAttemptTest, ATransferCutOffKeepsItsAddressAndTheNextOneResumes) {
    const int64_t size = TusUploader::chunkSize + 1000;
    auto a = attemptWithRowAndCopy("a.mp4", size);
    const int savesBefore = queue.saves;
    server->fault({{"route", "tus-patch"}, {"status", 503}});
    auto error = outcome(a->transfer());
    ASSERT_TRUE(error);
    EXPECT_EQ(sentence(error), "Server error 503.");
    auto r = queue.records["a.mp4"];
    ASSERT_TRUE(r.tusURL);
    EXPECT_EQ(r.tusFile, a->facts.copy.filename().string());
    EXPECT_EQ(queue.saves, savesBefore + 1);
    EXPECT_EQ(server->requests("update").back()["json"], (nlohmann::json{{"size_bytes", size}}));

    ASSERT_FALSE(outcome(a->transfer()));
    EXPECT_EQ(server->count("tus-create"), 1) << "the second transfer resumed the first";
    EXPECT_EQ(queue.records["a.mp4"].tusURL, r.tusURL);
    EXPECT_EQ(queue.records["a.mp4"].progress, 1);
    EXPECT_EQ(server->state()["objects"][a->facts.storagePrefix + "/video.mp4"]["size"], size);
}

TEST_F(UploadAttemptTest, ARefusedSizeUpdateSendsNoByteAndAStopEndsTheTransfer) {
    auto a = attemptWithRowAndCopy("a.mp4", 1000);
    server->fault({{"route", "update"}, {"status", 500}});
    auto error = outcome(a->transfer());
    ASSERT_TRUE(error);
    EXPECT_EQ(sentence(error), "Server error 500.");
    EXPECT_EQ(server->count("tus-create"), 0);

    server->fault({{"route", "tus-create"}, {"delay", 0.5}});
    auto sending = a->transfer();
    ASSERT_TRUE(test::spinUntil([&] { return server->count("tus-create") == 1; }));
    a->stop();
    error = outcome(std::move(sending));
    ASSERT_TRUE(error);
    EXPECT_TRUE(cancelled(error)) << sentence(error);
    EXPECT_TRUE(queue.records["a.mp4"].tusURL) << "a resume stays possible";
    EXPECT_EQ(server->count("tus-patch"), 0);
}

// The queue went away while the backend made the row: the attempt ends
// without touching the queue's records again.
TEST_F(UploadAttemptTest, AnAbandonedAttemptLeavesTheQueueAlone) {
    queue.marked.insert("a.mp4");
    server->fault({{"route", "insert"}, {"delay", 0.3}});
    auto a = attempt("a.mp4");
    auto making = a->row();
    ASSERT_TRUE(test::spinUntil([&] { return server->count("insert") == 1; }));
    a->abandon();
    queue.gone = true;
    const auto error = outcome(std::move(making));
    ASSERT_TRUE(error && cancelled(error));
    EXPECT_EQ(queue.usedAfterGone, 0);
}

}  // namespace
