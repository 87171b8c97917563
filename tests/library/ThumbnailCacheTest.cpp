// Keeping the thumbnail cache within its bounds: files of its own only, by
// age of last use and then by total size, least recently used first.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "library/ThumbnailCache.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ThumbnailCachePruning : public ::testing::Test {
protected:
    // A file of `bytes` last used `age` ago.
    fs::path put(const std::string& name, int64_t bytes, fs::file_time_type::duration age) {
        fs::create_directories(folder());
        fs::path path = folder() / name;
        std::ofstream(path, std::ios::binary) << std::string(size_t(bytes), 'j');
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    }
    // An entry's name for a movie of this number.
    static std::string entry(int n) { return ThumbnailCache::fileName("/v/" + std::to_string(n) + ".mp4", n, n); }

    std::set<std::string> left() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder())) names.insert(e.path().filename().string());
        return names;
    }
    fs::path folder() const { return dir / "thumbnails"; }

    test::TempDir dir;
};

TEST_F(ThumbnailCachePruning, OldEntriesGoThenTheLeastRecentlyUsedUntilTheSizeFits) {
    // Newest first: 0 (used now) to 4; 5 and 6 are past the age limit.
    for (int n = 0; n <= 4; ++n) put(entry(n), 400, std::chrono::hours(n));
    put(entry(5), 10, std::chrono::hours(24 * 31));
    put(entry(6), 10, std::chrono::hours(24 * 400));
    // A write the process never finished, long ago, and one in progress now.
    const std::string staleWork = "." + entry(7) + ".tmp-AbC123";
    const std::string freshWork = "." + entry(8) + ".tmp-XyZ789";
    put(staleWork, 10, std::chrono::hours(24 * 40));
    put(freshWork, 10, 0s);
    // Not the cache's: left alone whatever their age or size.
    put("notes.txt", 5000, std::chrono::hours(24 * 400));
    put("ABCDEF.jpg", 5000, std::chrono::hours(24 * 400));

    ThumbnailCache::Limits limits;
    limits.maxBytes = 1000;
    limits.maxAge = std::chrono::hours(24 * 30);
    ThumbnailCache pruning(folder(), limits);
    pruning.prune();
    EXPECT_EQ(left(), (std::set<std::string>{entry(0), entry(1), freshWork, "notes.txt", "ABCDEF.jpg"}));

    // Within bounds: nothing more goes.
    pruning.prune();
    EXPECT_EQ(left().size(), 5u);
}

// Made with stale entries in its folder, the cache prunes them by itself on
// its own queue, without being asked.
TEST_F(ThumbnailCachePruning, ACacheMadeOverAnOldFolderPrunesItOnItsQueue) {
    for (int n = 0; n < 20; ++n) put(entry(n), 100, std::chrono::hours(24 * (100 + n)));
    put(entry(99), 100, 1h);
    ThumbnailCache cache(folder());
    EXPECT_TRUE(test::spinUntil([&] { return left().size() == 1; })) << left().size() << " files left";
    EXPECT_EQ(left(), std::set<std::string>{entry(99)});
}

// A folder that does not exist yet is nothing to prune.
TEST_F(ThumbnailCachePruning, AMissingFolderIsNoError) {
    ThumbnailCache cache(folder());
    cache.prune();
    EXPECT_FALSE(fs::exists(folder()));
}

}  // namespace
}  // namespace kivo
