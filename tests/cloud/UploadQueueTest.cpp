// The upload queue's own rules, with a scripted attempt in place of the real
// upload: order, the record's states, retries and what survives a restart.
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <deque>
#include <fstream>
#include <thread>

#include "UploadFixture.h"
#include "cloud/BackendError.h"
#include "doubles/LogText.h"
#include "platform/AtomicFile.h"
#include "platform/net/HttpClient.h"

using namespace kivo;
using State = UploadRecord::State;

namespace {

// An attempt that ends as the test says: each call takes the next outcome
// (nothing: success), optionally after the test releases it.
struct ScriptedAttempts {
    // The keys in the order their attempts began, with failed and held attempts included.
    std::vector<std::string> started;
    // Taken from the front, one for each attempt. A null pointer in the queue counts as success,
    // as an empty queue does.
    std::deque<std::exception_ptr> outcomes;
    bool hold = false;  // an attempt that starts waits while this is true
    bool held = false;  // an attempt is waiting

    // The returned function keeps a pointer to this object, so the script has to outlive the
    // manager that runs it.
    UploadManager::AttemptFn fn() {
        return [this](std::string key, std::filesystem::path) -> QCoro::Task<void> {
            // Noted before the wait, so a held attempt already counts as started.
            started.push_back(key);
            if (hold) {
                held = true;
                // Looks at the flag every 5 ms. The awaited timer gives control back to the event
                // loop, so the test body can go on and clear hold; a blocking sleep would stop
                // both.
                while (hold) {
                    auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
                    co_await pause;
                }
                held = false;
            }
            // Picked after the wait, so a test may still change the outcomes while an attempt is
            // held.
            std::exception_ptr outcome;
            if (!outcomes.empty()) {
                outcome = outcomes.front();
                outcomes.pop_front();
            }
            // Thrown inside the coroutine, the exception reaches whoever awaits the task, just as
            // a failure of a real upload would.
            if (outcome) std::rethrow_exception(outcome);
            co_return;
        };
    }
};

// Builds a record in the given state; the optional function fills in other fields, and those it
// leaves alone keep their defaults.
UploadRecord rec(State state, const std::function<void(UploadRecord&)>& more = {}) {
    UploadRecord r;
    r.state = state;
    if (more) more(r);
    return r;
}

// GoogleTest makes a new object for each test, so the fixture and the script start fresh, while
// SetUp clears what an earlier test left on the server. The members are built before SetUp runs. A
// manager local to a test body is destroyed before either member it points into.
class UploadQueueTest : public test::StandInSuite {
protected:
    void SetUp() override { server->reset(); }

    // Puts a small file in the library under this name. The queue drops a waiting record whose
    // file is missing, so a test that expects an upload needs this first.
    std::filesystem::path recording(const std::string& name) {
        auto path = fixture.library() / name;
        std::ofstream(path) << "movie";
        return path;
    }
    // Runs the event loop until the manager has nothing left to do. It returns false if that
    // doesn't happen in time, so callers assert on the result.
    bool idle(UploadManager& m) {
        return test::spinUntil([&] { return !m.busy(); });
    }

    test::UploadFixture fixture{*server};
    ScriptedAttempts script;
};

// Names compare as text, so "KIVO 2024-12-31..." comes before "KIVO 2025-01-01 at 09...". The
// 17.00 recording still goes first because it is already running when the others are compared, and
// the 2024 one then overtakes the 09.00 one that was queued before it.
TEST_F(UploadQueueTest, TakesTheSmallestNameFirstAndLaterArrivalsAfterTheRunningOne) {
    fixture.signIn();
    auto early = recording("KIVO 2025-01-01 at 09.00.00.mp4");
    auto late = recording("KIVO 2025-01-01 at 17.00.00.mp4");
    auto earliest = recording("KIVO 2024-12-31 at 08.00.00.mp4");
    script.hold = true;
    auto m = fixture.makeManager(script.fn());
    m->enqueue(late, false);
    m->enqueue(early, false);  // queued while "late" runs
    ASSERT_TRUE(test::spinUntil([&] { return script.held; }));
    m->enqueue(earliest, false);
    EXPECT_EQ(m->record(UploadManager::keyFor(late))->state, State::uploading);
    script.hold = false;
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(script.started, (std::vector<std::string>{late.filename(), earliest.filename(), early.filename()}));
    for (const auto& [key, r] : m->records()) {
        EXPECT_EQ(r.state, State::ready) << key;
        // The script never touches a record, so the final progress of 1 and the attempt count of 0
        // come from the manager's handling of a success.
        EXPECT_EQ(r.progress, 1);
        EXPECT_EQ(r.attempts, 0);
    }
}

TEST_F(UploadQueueTest, FailuresAreRecordedAndOnlyTransientOnesComeBackWhenTheNetworkDoes) {
    fixture.signIn();
    auto flaky = recording("a.mp4");
    auto refused = recording("b.mp4");
    // Outcomes go out in starting order: a.mp4 gets the lost connection, which may pass, and b.mp4
    // the 413, which would be refused again.
    script.outcomes = {std::make_exception_ptr(HttpError(HttpError::Kind::connection, "Connection refused")),
                       std::make_exception_ptr(BackendError::http(413, "Too large"))};
    auto m = fixture.makeManager(script.fn());
    m->enqueue(flaky, false);
    m->enqueue(refused, false);
    ASSERT_TRUE(idle(*m));
    auto a = *m->record("a.mp4");
    EXPECT_EQ(a.state, State::failed);
    EXPECT_TRUE(a.transient);
    // The user reads what happened; the network stack's words go to the log.
    EXPECT_EQ(a.error, "Couldn't reach the server. KIVO will try again.");
    EXPECT_NE(test::logText().find("upload failed (will retry): a.mp4: Couldn't reach the server. KIVO will try "
                                   "again. (Connection refused)"),
              std::string::npos);
    EXPECT_EQ(a.attempts, 1);
    auto b = *m->record("b.mp4");
    EXPECT_EQ(b.state, State::failed);
    EXPECT_FALSE(b.transient);

    fixture.network->report(false);  // no network yet: nothing moves
    // That nothing happens can only be seen by giving it time: for 200 ms the count must stay at
    // the two first attempts.
    test::spinFor(200);
    EXPECT_EQ(script.started.size(), 2u);
    fixture.network->report(true);
    // The third start is a.mp4 again. Both outcomes are used up by now, so this attempt succeeds.
    ASSERT_TRUE(test::spinUntil([&] { return script.started.size() == 3; }));
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(script.started.back(), "a.mp4");
    EXPECT_EQ(m->record("a.mp4")->state, State::ready);
    EXPECT_EQ(m->record("a.mp4")->transient, true) << "a success leaves the flag as it was";
    EXPECT_FALSE(m->record("a.mp4")->error);
    EXPECT_EQ(m->record("b.mp4")->state, State::failed);
}

// Three attempts are expected: one while signed out that takes the first 503, one after signing in
// that takes the second, and one that finds no outcome left and succeeds.
TEST_F(UploadQueueTest, TheRetryTimerRequeuesTransientFailuresOnlyWhileSignedIn) {
    auto file = recording("a.mp4");
    script.outcomes = {std::make_exception_ptr(BackendError::http(503, "")),
                       std::make_exception_ptr(BackendError::http(503, ""))};
    auto m = fixture.makeManager(script.fn(), std::chrono::milliseconds(50));
    m->enqueue(file, false);  // signed out: the attempt still runs (and fails)
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(m->record("a.mp4")->error, "Server error 503.");
    // 300 ms is room for about six ticks of the 50 ms timer, so a retry that ignored the missing
    // sign-in would show.
    test::spinFor(300);
    EXPECT_EQ(script.started.size(), 1u) << "no retries while nobody is signed in";
    fixture.signIn();
    ASSERT_TRUE(test::spinUntil([&] { return script.started.size() == 3; }));
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(m->record("a.mp4")->state, State::ready);
}

// Three stored records show the three cases. kept.mp4 was interrupted and has its file, so it runs
// again; gone.mp4 was interrupted but has no file, so it is dropped; done.mp4 has no file either,
// yet stays because it is finished.
TEST_F(UploadQueueTest, InterruptedRecordsGoBackInTheQueueAtStartAndMissingFilesLeaveIt) {
    fixture.signIn();
    recording("kept.mp4");
    UploadRecords stored;
    stored["kept.mp4"] = rec(State::processing, [](UploadRecord& r) {
        r.videoID = "v1";
        r.tusURL = "http://x/u";
    });
    stored["gone.mp4"] = rec(State::uploading);
    stored["done.mp4"] = rec(State::ready);
    // Saved before the manager exists, since the manager reads the file once it is made.
    UploadStore(fixture.store()).save(stored);
    auto m = fixture.makeManager(script.fn());
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(script.started, std::vector<std::string>{"kept.mp4"});
    EXPECT_FALSE(m->record("gone.mp4"));
    EXPECT_EQ(m->record("done.mp4")->state, State::ready);
    // Read from disk again to show that the result was stored and not just held in memory. The
    // video's id outlives the new attempt, while the address of the old transfer is gone once it
    // succeeds.
    auto reread = UploadStore(fixture.store()).load();
    EXPECT_FALSE(reread.count("gone.mp4"));
    EXPECT_EQ(reread["kept.mp4"].state, State::ready);
    EXPECT_EQ(reread["kept.mp4"].videoID, "v1");
    EXPECT_FALSE(reread["kept.mp4"].tusURL);
}

// A key of uploads.json that climbs out of the library folder never makes
// the queue send the file it points at.
TEST_F(UploadQueueTest, KeysOutsideTheLibraryFolderAreNeverUploaded) {
    fixture.signIn();
    // This file really exists where "../outside.mp4" leads from the library, so the record can't
    // have been dropped merely for a missing file.
    std::ofstream(fixture.library().parent_path() / "outside.mp4") << "not the user's recording";
    recording("inside.mp4");
    UploadRecords stored;
    stored["../outside.mp4"] = rec(State::queued);
    stored["inside.mp4"] = rec(State::queued);
    UploadStore(fixture.store()).save(stored);
    auto m = fixture.makeManager(script.fn());
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(script.started, std::vector<std::string>{"inside.mp4"});
    EXPECT_FALSE(m->record("../outside.mp4"));
    EXPECT_NE(test::logText().find("not a file name in the library folder: ../outside.mp4"), std::string::npos);
}

TEST_F(UploadQueueTest, EnqueueKeepsWhatTheRecordKnowsAndTheCopyMarkSticks) {
    fixture.signIn();
    // With 0.mp4 held in its attempt, a.mp4 stays queued and its record can be examined before an
    // attempt changes it.
    script.hold = true;
    auto busy = recording("0.mp4");
    auto file = recording("a.mp4");
    UploadRecords stored;
    stored["a.mp4"] = rec(State::ready, [](UploadRecord& r) {
        r.videoID = "v";
        r.slug = "s";
        r.ownerID = "o";
        r.progress = 1;
        r.tusFile = "v-hd1080.mp4";
        r.error = "old";
        r.attempts = 2;
    });
    UploadStore(fixture.store()).save(stored);
    auto m = fixture.makeManager(script.fn());
    m->enqueue(busy, false);
    ASSERT_TRUE(test::spinUntil([&] { return script.held; }));
    m->enqueue(file, true);
    // The second call asks for no copy, but it doesn't take back the mark the first one set.
    m->enqueue(file, false);
    auto r = *m->record("a.mp4");
    EXPECT_EQ(r.state, State::queued);
    // Queuing again resets the state, progress and error. The ids, the name of the transferred
    // copy and the count of 2 attempts stay, so the next attempt can build on them.
    EXPECT_EQ(r.progress, 0);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.videoID, "v");
    EXPECT_EQ(r.slug, "s");
    EXPECT_EQ(r.tusFile, "v-hd1080.mp4");
    EXPECT_EQ(r.attempts, 2);
    EXPECT_TRUE(m->copiesLinkFor("a.mp4"));
    script.hold = false;
    ASSERT_TRUE(idle(*m));
    EXPECT_FALSE(m->copiesLinkFor("a.mp4")) << "the mark lasts one attempt";
}

TEST_F(UploadQueueTest, ShareProjectCopiesAnExistingLinkAndClearsCachedCopies) {
    fixture.signIn();
    fixture.standard.setString("siteURL", " https://watch.example/ ");
    auto file = recording("a.mp4");
    UploadRecords stored;
    stored["a.mp4"] = rec(State::ready, [&](UploadRecord& r) {
        r.videoID = "V1";
        r.slug = "abc";
        r.tusURL = "http://x/1";
        r.sourceFile = (fixture.library() / "other.mp4").string();
    });
    stored["b.mp4"] = rec(State::failed, [](UploadRecord& r) { r.videoID = "V2"; });  // a row without a slug
    UploadStore(fixture.store()).save(stored);
    // Cached copies are named after the video id and a preset, so V1 can have three. All three
    // must go, as they were made from the recording before this share.
    for (const char* p : {"hd720", "hd1080", "uhd4k"})
        std::ofstream(fixture.cache() / (std::string("V1-") + p + ".mp4")) << "copy";
    // Holding the attempt keeps its success from clearing fields too, so the checks below see what
    // shareProject itself did.
    script.hold = true;
    auto m = fixture.makeManager(script.fn());
    m->shareProject(file);
    // Checked without running the event loop: an existing link is on the clipboard when the call
    // returns.
    EXPECT_EQ(fixture.clipboard, "https://watch.example/v/abc");
    EXPECT_EQ(fixture.linksReported, std::vector<std::string>{"https://watch.example/v/abc"});
    for (const char* p : {"hd720", "hd1080", "uhd4k"})
        EXPECT_FALSE(std::filesystem::exists(fixture.cache() / (std::string("V1-") + p + ".mp4")));
    auto r = *m->record("a.mp4");
    EXPECT_FALSE(r.tusURL);
    EXPECT_FALSE(r.sourceFile);
    EXPECT_FALSE(m->copiesLinkFor("a.mp4"));

    // Emptied so that the first link can't be taken for one copied by the calls below.
    fixture.clipboard.reset();
    m->shareProject(recording("b.mp4"));
    EXPECT_FALSE(fixture.clipboard);
    // With an id but no slug there is no link to copy now, and no mark is set for later either.
    // c.mp4, which has no record at all, does get the mark.
    EXPECT_FALSE(m->copiesLinkFor("b.mp4"));
    m->shareProject(recording("c.mp4"));  // never uploaded: the link comes with the row
    EXPECT_FALSE(fixture.clipboard);
    EXPECT_TRUE(m->copiesLinkFor("c.mp4"));
    script.hold = false;
    ASSERT_TRUE(idle(*m));
}

TEST_F(UploadQueueTest, RenameTrashAndReplace) {
    fixture.signIn();
    UploadRecords stored;
    stored["KIVO 2025.mp4"] = rec(State::ready, [](UploadRecord& r) {
        r.videoID = "V1";
        r.slug = "s";
    });
    stored["plain.mp4"] = rec(State::failed);
    UploadStore(fixture.store()).save(stored);
    auto m = fixture.makeManager(script.fn());
    // With ".mp4" the name has 254 characters, just inside the usual limit of 255 for a file name,
    // yet it is longer than the 200 characters the title may have.
    const std::string longName(250, 'n');
    m->renamed(fixture.library() / "KIVO 2025.mp4", fixture.library() / (longName + ".mp4"));
    EXPECT_FALSE(m->record("KIVO 2025.mp4"));
    EXPECT_EQ(m->record(longName + ".mp4")->videoID, "V1");
    ASSERT_TRUE(test::spinUntil([&] { return server->count("update") == 1; }));
    // The title is the new name without its extension, cut from 250 to 200 characters, and it is
    // the only field sent.
    EXPECT_EQ(server->requests("update")[0]["json"], (nlohmann::json{{"title", std::string(200, 'n')}}));

    m->replaced(recording("plain.mp4"));  // no row yet: nothing happens
    EXPECT_EQ(m->record("plain.mp4")->state, State::failed);
    m->trashed(fixture.library() / "plain.mp4");
    EXPECT_FALSE(m->record("plain.mp4"));
    // Loaded right after the call, so the removal has to be on disk by the time trashed() returns.
    EXPECT_FALSE(UploadStore(fixture.store()).load().count("plain.mp4"));

    recording(longName + ".mp4");
    // This record has kept its video id through the rename, so replacing its movie queues an
    // upload, unlike plain.mp4 above.
    m->replaced(fixture.library() / (longName + ".mp4"));
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(script.started.back(), longName + ".mp4");
}

// A recording renamed while its upload runs: the attempt follows it, and its
// end lands on the record under the new name instead of leaving it "uploading".
TEST_F(UploadQueueTest, ARenameDuringTheAttemptMovesItsOutcomeToTheNewName) {
    fixture.signIn();
    auto file = recording("old.mp4");
    script.hold = true;
    auto m = fixture.makeManager(script.fn());
    m->enqueue(file, true);
    ASSERT_TRUE(test::spinUntil([&] { return script.held; }));
    // The file moves first and the manager is told afterwards, while the attempt still carries the
    // key old.mp4 it was started with.
    std::filesystem::rename(file, fixture.library() / "new.mp4");
    m->renamed(file, fixture.library() / "new.mp4");
    EXPECT_TRUE(m->copiesLinkFor("new.mp4"));
    script.hold = false;
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(m->record("new.mp4")->state, State::ready);
    EXPECT_EQ(UploadStore(fixture.store()).load()["new.mp4"].state, State::ready);
    // One start in all: the rename neither restarts the upload nor queues a second one.
    EXPECT_EQ(script.started.size(), 1u);
}

// A large uploads.json of recordings long gone: the worker drops them all in
// one change, one write, instead of rewriting the whole file once for each.
TEST_F(UploadQueueTest, ALargeFileOfGoneRecordingsIsWrittenOncePerChange) {
    fixture.signIn();
    UploadRecords stored;
    // Counting from 100'000 keeps the numbers equally long, from gone-100000 to gone-119999. As
    // "zz" sorts after "gone", the one real recording comes up behind all 20'000 missing ones.
    for (int i = 0; i < 20'000; ++i) stored["gone-" + std::to_string(100'000 + i) + ".mp4"] = rec(State::queued);
    for (int i = 0; i < 1'000; ++i) stored["done-" + std::to_string(i) + ".mp4"] = rec(State::ready);
    stored["zz.mp4"] = rec(State::queued);
    recording("zz.mp4");
    UploadStore(fixture.store()).save(stored);
    int writes = 0;
    std::string written;
    // Counts the writes and keeps the latest bytes instead of touching the disk. It has to be set
    // before makeManager(), because environment() copies disk.
    fixture.disk.write = [&](const std::filesystem::path&, std::string_view bytes) {
        ++writes;
        written = bytes;
    };
    int changes = 0;
    auto m = fixture.makeManager(script.fn());
    // Connected once the records are loaded, so earlier signals aren't counted. The limit of 5
    // below leaves some slack but is far from one signal for each dropped record.
    QObject::connect(m.get(), &UploadManager::recordsChanged, [&] { ++changes; });
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(script.started, std::vector<std::string>{"zz.mp4"});
    EXPECT_EQ(writes, 2) << "the gone recordings dropped, then the attempt's end";
    EXPECT_LE(changes, 5);
    const auto last = nlohmann::json::parse(written);
    // Of 20'000 + 1'000 + 1 records, the 1'000 finished ones and zz.mp4 remain.
    EXPECT_EQ(last.size(), 1'001u);
    EXPECT_EQ(last["zz.mp4"]["state"], "ready");
    EXPECT_FALSE(last.contains("gone-100000.mp4"));
}

// The file is read on a worker: the main thread goes on meanwhile, and what
// the application asks for before the file is read lands on top of it.
TEST_F(UploadQueueTest, TheFileIsReadOffTheMainThreadAndEarlyCallsWaitForIt) {
    fixture.signIn();
    UploadRecords stored;
    stored["a.mp4"] = rec(State::ready, [](UploadRecord& r) { r.videoID = "V1"; });
    stored["b.mp4"] = rec(State::failed);
    UploadStore(fixture.store()).save(stored);
    const auto mainThread = std::this_thread::get_id();
    // Atomic because the reading thread and the test's thread both use them.
    std::atomic<bool> release = false, reading = false, readOnMain = false;
    fixture.disk.read = [&](const std::filesystem::path& file) {
        if (std::this_thread::get_id() == mainThread) {
            readOnMain = true;
        } else {
            reading = true;
            // Holds the read open until the test releases it, but for no more than about 30'000
            // ms, so a failing test can't leave the reader waiting for good.
            for (int i = 0; i < 30'000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return AtomicFile::read(file);
    };
    // Made directly, since makeManager() waits for loaded(), which can't come true while the read
    // is held.
    auto m = std::make_unique<UploadManager>(fixture.environment(), script.fn());
    EXPECT_FALSE(readOnMain);
    ASSERT_TRUE(test::spinUntil([&] { return reading.load(); }));
    EXPECT_FALSE(m->loaded());
    m->enqueue(recording("c.mp4"), false);
    m->trashed(fixture.library() / "b.mp4");
    // Neither early call shows in the records yet. Once the file is read, a.mp4 comes from it,
    // b.mp4 is taken out and c.mp4 is added, which gives the two records checked below.
    EXPECT_TRUE(m->records().empty());
    release = true;
    ASSERT_TRUE(test::spinUntil([&] { return m->loaded(); }));
    ASSERT_TRUE(idle(*m));
    EXPECT_EQ(script.started, std::vector<std::string>{"c.mp4"});
    const auto reread = UploadStore(fixture.store()).load();
    EXPECT_EQ(reread.size(), 2u);
    EXPECT_EQ(reread.at("a.mp4").videoID, "V1") << "the stored records are kept";
    EXPECT_EQ(reread.at("c.mp4").state, State::ready);
    EXPECT_FALSE(reread.count("b.mp4"));
}

// A recording thrown away while its copy is being made: the attempt stops
// and the copy leaves the cache once the attempt has ended; so do the copies
// of a thrown-away recording that waits for a retry.
TEST_F(UploadQueueTest, ThrowingAnUploadingRecordingAwayRemovesItsCopy) {
    fixture.signIn();
    auto copyOf = [&](const std::string& video) { return fixture.cache() / (video + "-hd1080.mp4"); };
    UploadRecords stored;
    stored["a.mp4"] = rec(State::queued, [](UploadRecord& r) { r.videoID = "V1"; });
    stored["b.mp4"] = rec(State::failed, [](UploadRecord& r) {
        r.videoID = "V2";
        r.transient = true;
    });
    UploadStore(fixture.store()).save(stored);
    auto file = recording("a.mp4");
    recording("b.mp4");
    std::ofstream(copyOf("V2")) << "copy";
    script.hold = true;
    // Declared before the manager because the attempt below refers to it and to copyOf, and both
    // must last as long as the manager does.
    const UploadManager::AttemptFn scripted = script.fn();
    auto m = fixture.makeManager([&](std::string key, std::filesystem::path path) -> QCoro::Task<void> {
        // Written before the scripted part waits, so the copy is already there when held turns
        // true.
        std::ofstream(copyOf("V1")) << "copy being made";
        auto running = scripted(key, path);
        co_await running;
    });
    ASSERT_TRUE(test::spinUntil([&] { return script.held; }));
    m->trashed(fixture.library() / "b.mp4");
    EXPECT_TRUE(std::filesystem::exists(copyOf("V2"))) << "a recording that isn't uploading keeps its copies";
    std::filesystem::remove(file);
    m->trashed(file);
    EXPECT_TRUE(std::filesystem::exists(copyOf("V1"))) << "still in use until the attempt ends";
    script.hold = false;
    ASSERT_TRUE(idle(*m));
    EXPECT_FALSE(std::filesystem::exists(copyOf("V1")));
    // The attempt ends without an error after its record was thrown away, and that end must not
    // bring the record back.
    EXPECT_TRUE(m->records().empty());
}

}  // namespace

namespace {

// Ids and slugs name cache files, storage paths and links.
TEST(UploadManager, AcceptsOnlyPlainIdentifiersFromTheBackend) {
    // Letters of both cases, digits, hyphens and underscores are accepted, which covers short
    // slugs as well as UUIDs.
    for (const char* good : {"a", "K08qZIUD", "9226f175-242f-4421-92ae-01119e769522", "x_y-Z"})
        EXPECT_TRUE(UploadManager::isSafeIdentifier(good)) << good;
    // Each entry breaks one rule: empty, a path upwards, a slash, a blank, a dot, one character
    // too many, and a letter outside ASCII.
    for (const std::string& bad : {std::string(), std::string("../x"), std::string("a/b"), std::string("a b"),
                                   std::string("a.b"), std::string(65, 'a'), std::string("caf\u00e9")})
        EXPECT_FALSE(UploadManager::isSafeIdentifier(bad)) << bad;
    // 64 characters is the longest accepted length; the 65 above are just past it.
    EXPECT_TRUE(UploadManager::isSafeIdentifier(std::string(64, 'a')));
}

}  // namespace
