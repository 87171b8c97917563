// One KIVO per settings store, tried across real processes: the running one
// is a child copy of this program, the launch is this test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/SingleInstance.h"
#include "doubles/ChildProcess.h"
#include "doubles/LogText.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"

using namespace kivo;

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
    std::ofstream(file) << "";
}

// Polls for a file the other side makes; false at the guard against a hang.
bool appears(const fs::path& file, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The instance a launch finds running: answers launches on its loop until one
// asks it to reopen. The folder is the argument and the instance's key.
KIVO_TEST_CHILD(RunningInstance) {
    const fs::path folder = argument;
    SingleInstance instance(QString::fromStdString((folder / "KIVO.conf").string()));
    if (instance.handOver()) return 2;
    QObject::connect(&instance, &SingleInstance::reopenRequested, [&] {
        touch(folder / "reopened");
        // A turn later, once the launch has its answer.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    });
    touch(folder / "ready");
    QTimer::singleShot(60'000, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}

// An instance whose loop has ended while it still works (an export let run
// on after Quit): the work ends when the test says so.
KIVO_TEST_CHILD(EndingInstance) {
    const fs::path folder = argument;
    {
        SingleInstance instance(QString::fromStdString((folder / "KIVO.conf").string()));
        if (instance.handOver()) return 2;
        instance.stopAnswering();
    }
    touch(folder / "ending");
    if (!appears(folder / "finish")) return 3;
    touch(folder / "done");
    return 0;
}

}  // namespace

TEST(SingleInstance, ALaunchHandsOverToTheRunningOneWhichShowsItsPanel) {
    test::TempDir folder;
    const pid_t running = test::startChild("RunningInstance", folder.path().string());
    ASSERT_GT(running, 0);
    ASSERT_TRUE(appears(folder / "ready"));

    SingleInstance launch(QString::fromStdString((folder / "KIVO.conf").string()));
    EXPECT_TRUE(launch.handOver()) << "the launch didn't hand over";
    EXPECT_TRUE(fs::exists(folder / "reopened")) << "handed over before the panel was shown";
    EXPECT_EQ(test::waitForChild(running, 60), 0);
    EXPECT_NE(SingleInstance::socketName("a"), SingleInstance::socketName("b"));
}

// The running one stopped answering but still works: a launch now neither
// hands over to it (nobody would show the panel) nor starts beside it (its
// start-up would take the other's work for leftovers): it waits for the end.
TEST(SingleInstance, ALaunchWhileTheRunningOneFinishesItsWorkWaitsForItsEnd) {
    test::TempDir folder;
    const pid_t ending = test::startChild("EndingInstance", folder.path().string());
    ASSERT_GT(ending, 0);
    ASSERT_TRUE(appears(folder / "ending"));

    // The work ends only once the launch says it waits; were the launch to
    // start at once, the work would still be under way.
    std::atomic<bool> launched{false};
    std::thread finisher([&] {
        while (!launched && test::logText().find("waiting for the KIVO that is ending") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        touch(folder / "finish");
    });
    SingleInstance launch(QString::fromStdString((folder / "KIVO.conf").string()));
    const bool handedOver = launch.handOver();
    const bool workWasDone = fs::exists(folder / "done");
    launched = true;
    finisher.join();
    EXPECT_FALSE(handedOver) << "handed over to an instance that no longer shows its panel";
    EXPECT_TRUE(workWasDone) << "started while the other instance still worked";
    EXPECT_EQ(test::waitForChild(ending, 60), 0);
}

// KIVO once spoke through Qt's local sockets; both sides of a change of
// version still meet. A launch of the earlier version reaches this one,
// which shows its panel and says so; this launch reaches a running earlier
// one (which shows its panel and says nothing) and ends.
TEST(SingleInstance, LaunchesAndInstancesOfTheEarlierVersionStillMeet) {
    test::TempDir folder;
    const QString key = QString::fromStdString((folder / "KIVO.conf").string());
    {
        SingleInstance running(key);
        ASSERT_FALSE(running.handOver());
        int reopened = 0;
        QObject::connect(&running, &SingleInstance::reopenRequested, [&] { ++reopened; });
        std::atomic<bool> done{false};
        QByteArray answer;
        std::thread earlierLaunch([&] {
            QLocalSocket peer;
            peer.connectToServer(SingleInstance::socketName(key));
            if (peer.waitForConnected(60000)) {
                peer.write("reopen\n");
                peer.waitForBytesWritten(60000);
                while (!peer.canReadLine() && peer.waitForReadyRead(60000)) {
                }
                answer = peer.readLine();
            }
            done = true;
        });
        const bool ended = test::spinUntil([&] { return done.load(); });
        earlierLaunch.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(answer, "shown\n");
        EXPECT_EQ(reopened, 1);
    }

    // The claim went with the process's end only; a fresh folder is a fresh
    // instance for the earlier version's server.
    test::TempDir other;
    const QString otherKey = QString::fromStdString((other / "KIVO.conf").string());
    QLocalServer earlierInstance;
    ASSERT_TRUE(earlierInstance.listen(SingleInstance::socketName(otherKey)));
    SingleInstance launch(otherKey);
    EXPECT_TRUE(launch.handOver()) << "started beside a running KIVO of the earlier version";
}
