#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/MediaAsset.h"
#include "platform/media/MediaLibraries.h"

namespace kivo {
namespace {

// Runs `work` on several threads at once and waits for them all.
void onThreads(int count, const std::function<void(int)>& work) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(work, i);
    for (auto& thread : threads) thread.join();
}

// The program links no media library: its first media calls, made from
// several threads while the load started at launch is still under way, wait
// for it and then reach FFmpeg (the error text comes from the library).
TEST(MediaLibraries, FirstMediaCallsWaitForTheLoadAndWork) {
    MediaLibraries::ffmpeg().preload();
    const auto missing = std::filesystem::temp_directory_path() / "kivo-no-such-movie.mov";
    std::vector<std::string> messages(4);
    onThreads(4, [&](int i) {
        try {
            MediaAsset::open(missing);
        } catch (const MediaError& e) {
            messages[size_t(i)] = e.what();
        }
    });
    for (const std::string& message : messages) {
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
        EXPECT_EQ(message.find("media libraries"), std::string::npos) << message;
    }
}

TEST(MediaLibraries, FindsTheFunctionsInTheirOrderLoadedOnTheCallersThread) {
    MediaLibraries libraries({"libc.so.6"}, {"strlen", "strcmp"});
    void* const* entries = libraries.entries();
    ASSERT_NE(entries[0], nullptr);
    EXPECT_EQ(reinterpret_cast<decltype(&std::strlen)>(entries[0])("abc"), 3u);
    EXPECT_EQ(reinterpret_cast<decltype(&std::strcmp)>(entries[1])("a", "a"), 0);
}

TEST(MediaLibraries, CallersWhileTheLoaderRunsAllGetTheSameTable) {
    MediaLibraries libraries({"libc.so.6"}, {"strlen"});
    libraries.preload();
    std::vector<void*> seen(8);
    onThreads(8, [&](int i) { seen[size_t(i)] = libraries.entries()[0]; });
    for (void* address : seen) EXPECT_EQ(address, seen[0]);
    EXPECT_NE(seen[0], nullptr);
}

// A missing library or function is a typed error naming it, thrown to every
// caller (the load isn't retried), whether the load ran on its own thread or
// on the caller's.
TEST(MediaLibraries, AFailedLoadIsATypedErrorNamingTheReason) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> functions;
        std::string named;
    };
    const std::vector<Case> cases = {
        {{"libkivo-no-such-library.so.1"}, {"strlen"}, "libkivo-no-such-library.so.1"},
        {{"libc.so.6", "libkivo-no-such-library.so.1"}, {"strlen"}, "libkivo-no-such-library.so.1"},
        {{"libc.so.6"}, {"strlen", "kivo_no_such_function"}, "kivo_no_such_function"},
    };
    for (const Case& c : cases) {
        for (bool preload : {false, true}) {
            SCOPED_TRACE(c.named + (preload ? " (preloaded)" : ""));
            MediaLibraries libraries(c.files, c.functions);
            if (preload) libraries.preload();
            for (int call = 0; call < 2; ++call) {
                try {
                    libraries.entries();
                    ADD_FAILURE() << "no error";
                } catch (const MediaLibrariesMissing& e) {
                    const std::string message = e.what();
                    EXPECT_EQ(message.rfind("The media libraries couldn't be loaded: ", 0), 0u) << message;
                    EXPECT_NE(message.find(c.named), std::string::npos) << message;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kivo
