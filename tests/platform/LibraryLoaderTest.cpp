#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/LibraryLoader.h"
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

TEST(LibraryLoader, FindsTheFunctionsInTheirOrderLoadedOnTheCallersThread) {
    LibraryLoader libraries("C library", "kivo.test", {"libc.so.6"}, {"strlen", "strcmp"});
    void* const* entries = libraries.entries();
    ASSERT_NE(entries[0], nullptr);
    EXPECT_EQ(reinterpret_cast<decltype(&std::strlen)>(entries[0])("abc"), 3u);
    EXPECT_EQ(reinterpret_cast<decltype(&std::strcmp)>(entries[1])("a", "a"), 0);
}

TEST(LibraryLoader, CallersWhileTheLoaderRunsAllGetTheSameTable) {
    LibraryLoader libraries("C library", "kivo.test", {"libc.so.6"}, {"strlen"});
    libraries.preload();
    std::vector<void*> seen(8);
    onThreads(8, [&](int i) { seen[size_t(i)] = libraries.entries()[0]; });
    for (void* address : seen) EXPECT_EQ(address, seen[0]);
    EXPECT_NE(seen[0], nullptr);
}

// The load on its own thread still uses the loader when it is destroyed
// straight after: the destructor waits for it (a sanitized build sees any
// use after the end).
TEST(LibraryLoader, ALoaderGoneWhileItsLoadRunsWaitsForIt) {
    for (int i = 0; i < 20; ++i) {
        auto libraries = std::make_unique<LibraryLoader>(
            "C library", "kivo.test", std::vector<std::string>{"libc.so.6"}, std::vector<std::string>{"strlen"});
        libraries->preload();
        libraries.reset();
    }
}

[[noreturn]] void failAsMedia(const std::string& sentence) {
    throw MediaLibrariesMissing(sentence);
}

// A missing library or function is a typed error naming it, thrown to every
// caller (the load isn't retried), whether the load ran on its own thread or
// on the caller's; the owner's error type when it gives one, else
// LibraryMissing. KIVO_MISSING_LIBRARIES makes a library that is there fail.
TEST(LibraryLoader, AFailedLoadIsATypedErrorNamingTheReason) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> functions;
        std::string named;
        const char* madeMissing = nullptr;
    };
    const std::vector<Case> cases = {
        {{"libkivo-no-such-library.so.1"}, {"strlen"}, "libkivo-no-such-library.so.1"},
        {{"libc.so.6", "libkivo-no-such-library.so.1"}, {"strlen"}, "libkivo-no-such-library.so.1"},
        {{"libc.so.6"}, {"strlen", "kivo_no_such_function"}, "kivo_no_such_function"},
        {{"libm.so.6"}, {"cos"}, "libm.so.6: cannot open shared object file", "libkivo-other.so:libm.so.6"},
    };
    for (const Case& c : cases) {
        if (c.madeMissing)
            setenv("KIVO_MISSING_LIBRARIES", c.madeMissing, 1);
        else
            unsetenv("KIVO_MISSING_LIBRARIES");
        for (bool preload : {false, true}) {
            for (bool ownError : {false, true}) {
                SCOPED_TRACE(c.named + (preload ? " (preloaded)" : "") + (ownError ? " (own error)" : ""));
                LibraryLoader libraries("test libraries", "kivo.test", c.files, c.functions,
                                        ownError ? failAsMedia : nullptr);
                if (preload) libraries.preload();
                for (int call = 0; call < 2; ++call) {
                    std::string message;
                    try {
                        libraries.entries();
                        ADD_FAILURE() << "no error";
                    } catch (const MediaLibrariesMissing& e) {
                        EXPECT_TRUE(ownError);
                        message = e.what();
                    } catch (const LibraryMissing& e) {
                        EXPECT_FALSE(ownError);
                        message = e.what();
                    }
                    EXPECT_EQ(message.rfind("The test libraries couldn't be loaded: ", 0), 0u) << message;
                    EXPECT_NE(message.find(c.named), std::string::npos) << message;
                }
            }
        }
    }
    unsetenv("KIVO_MISSING_LIBRARIES");
}

}  // namespace
}  // namespace kivo
