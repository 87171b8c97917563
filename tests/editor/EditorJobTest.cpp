#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeEditorBackend.h"
#include "doubles/Wait.h"
#include "editor/EditorJob.h"

namespace kivo {
namespace {

using test::spinUntil;

// What reached the main thread from the runs of one job.
struct Heard {
    std::vector<std::string> news;      // posted by a run while it worked
    std::vector<std::string> outcomes;  // "a: 1", or "b failed: <why>"
    std::vector<std::string> events;    // both, in the order they came
};

// A run named `name` that waits at `gate`, posts its name as news, then gives
// its number or throws. Every copy of its closures holds `token`, so the
// test can wait until all of them are gone: delivered or dropped.
void start(EditorJob& job, bool replacing, std::string name, int number, test::Gate& gate, Heard& heard,
           const std::shared_ptr<int>& token, bool fail = false) {
    auto work = [name, number, &gate, &heard, token, fail](const EditorJob::Run& run) {
        gate.pass();
        run.post([name, &heard] {
            heard.news.push_back(name);
            heard.events.push_back(name + " said");
        });
        if (fail) throw std::runtime_error("the disk is full");
        return number;
    };
    auto done = [name, &heard, token](Outcome<int> outcome) {
        heard.outcomes.push_back(outcome.error ? name + " failed: " + whatOf(outcome.error)
                                               : name + ": " + std::to_string(*outcome.value));
        heard.events.push_back(heard.outcomes.back());
    };
    if (replacing)
        job.run(work, done);
    else
        job.runBeside(work, done);
}

bool settled(const std::shared_ptr<int>& token) {
    return spinUntil([&] { return token.use_count() == 1; });
}

TEST(EditorJob, ANewerRunSilencesTheOneItReplaces) {
    EditorJob job(WorkerPool::work());
    Heard heard;
    auto token = std::make_shared<int>();
    test::Gate held, open;
    held.close();
    start(job, true, "a", 1, held, heard, token);
    start(job, true, "b", 2, open, heard, token);
    ASSERT_TRUE(spinUntil([&] { return !heard.outcomes.empty(); }));
    held.open();
    ASSERT_TRUE(settled(token));
    EXPECT_EQ(heard.news, std::vector<std::string>{"b"});
    EXPECT_EQ(heard.outcomes, std::vector<std::string>{"b: 2"});
}

// Closing a session stops its jobs; a session that is gone has none left.
TEST(EditorJob, AStoppedOrDestroyedJobHearsNothingMore) {
    for (bool destroy : {false, true}) {
        auto job = std::make_unique<EditorJob>(WorkerPool::work());
        Heard heard;
        auto token = std::make_shared<int>();
        test::Gate gate;
        gate.close();
        start(*job, true, "a", 1, gate, heard, token);
        start(*job, false, "b", 2, gate, heard, token);
        if (destroy)
            job.reset();
        else
            job->stop();
        gate.open();
        ASSERT_TRUE(settled(token)) << destroy;
        EXPECT_TRUE(heard.news.empty()) << destroy;
        EXPECT_TRUE(heard.outcomes.empty()) << destroy;
    }
}

TEST(EditorJob, RunsBesideEachOtherAllDeliverNewsBeforeTheirOutcome) {
    EditorJob job(WorkerPool::work());
    Heard heard;
    auto token = std::make_shared<int>();
    test::Gate gate;
    start(job, false, "a", 1, gate, heard, token);
    start(job, false, "b", 2, gate, heard, token, true);
    ASSERT_TRUE(settled(token));
    auto at = [&](const std::string& event) {
        return std::find(heard.events.begin(), heard.events.end(), event) - heard.events.begin();
    };
    ASSERT_EQ(heard.events.size(), 4u);
    EXPECT_LT(at("a said"), at("a: 1"));
    EXPECT_LT(at("b said"), at("b failed: the disk is full"));
}

}  // namespace
}  // namespace kivo
