// Every test program starts here: a GUI application object so that tests can
// draw text, post to the main thread and await coroutines (QCoro::waitFor).
#include <QApplication>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "doubles/ChildProcess.h"
#include "doubles/TempDir.h"
#include "platform/WorkerPool.h"

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

// Qt starts a child process (QProcess: ffmpeg, the program itself) with
// clone(CLONE_VM | CLONE_VFORK), the child sharing the parent's memory until
// it execs. ThreadSanitizer takes every clone for a fork and sets up the
// child's state afresh, which in shared memory is the parent's own: the
// parent then misses its locks and dies at its next thread. Here the child
// gets memory of its own instead, as after fork.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    auto* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if (flags & CLONE_VFORK) flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

namespace {
// Xvfb refuses connections for a moment when many test programs start at
// once; Qt aborts on the first refusal, so wait for the display here.
void waitForDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::strcmp(platform, "xcb") != 0) return;
    for (int attempt = 0; attempt < 600; ++attempt) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool ok = !xcb_connection_has_error(c);
        xcb_disconnect(c);
        if (ok) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
// Under the suite's runner a skipped case fails: a skip passes, so a service
// that went missing would otherwise leave its cases untested and the run
// green. The runner leaves skips alone when a developer asks for that
// (KIVO_ALLOW_SKIP=1).
class SkipIsFailure : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!info.result()->Skipped()) return;
        std::string why;
        for (int i = 0; i < info.result()->total_part_count(); ++i) {
            const auto& part = info.result()->GetTestPartResult(i);
            if (part.skipped()) why = part.message();
        }
        ADD_FAILURE() << "skipped (" << why << "); KIVO_ALLOW_SKIP=1 lets cases skip";
    }
};
// What a case leaves posted to the main thread (a coroutine's resumption
// from a worker queue, say) runs when the case ends, not in whichever later
// case next turns the event loop, nor never: a resumption dropped at exit
// leaves its coroutine frames unfreed, which a sanitized run reports as a
// leak.
class DeliverLeftOverPosts : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        // What those post in turn runs too, a few rounds deep.
        for (int round = 0; round < 8; ++round) QCoreApplication::sendPostedEvents();
    }
};
}  // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (display && *display) waitForDisplay();
    QApplication app(argc, argv);
    // As the application does: no work outlives the application object.
    struct WorkersDone {
        ~WorkersDone() { kivo::WorkerPool::waitForAll(); }
    } workersDone;
    if (auto code = kivo::test::runChildIfAsked(argc, argv)) return *code;
    // Test programs run side by side and some remove or read the whole log:
    // each gets a log of its own. Children started later inherit it, so their
    // lines land where their parent looks.
    kivo::test::TempDir state;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    // The tests' displays are X servers of their own: a run started from a
    // Wayland desktop must not make KIVO refuse its takes. The tests of that
    // refusal set the variables themselves.
    setenv("XDG_SESSION_TYPE", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeliverLeftOverPosts);
    const char* skipFails = std::getenv("KIVO_SKIP_FAILS");
    if (skipFails && std::strcmp(skipFails, "1") == 0)
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipIsFailure);
    const int status = RUN_ALL_TESTS();
    // A program whose filter picks no case would pass having tested nothing.
    if (!GTEST_FLAG_GET(list_tests) && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::cerr << "no case ran: --gtest_filter=" << GTEST_FLAG_GET(filter)
                  << " picks none of this program's cases\n";
        return 1;
    }
    return status;
}
