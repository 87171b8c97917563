/*
 * Checks that a movie's thumbnail and length are stored in one cache file and read back until the
 * movie changes. The file's name is built from the movie's path, size and modification time, so a
 * changed movie gets a new file. The loads in the second test build on each other: they share one
 * folder, and the number of files in it shows whether a load added an entry.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "doubles/Ffmpeg.h"
#include "doubles/TempDir.h"
#include "library/ThumbnailCache.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

int filesIn(const fs::path& folder) {
    int n = 0;
    // Before the first load the folder may not exist, and directory_iterator would throw.
    if (fs::exists(folder))
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(ThumbnailCache, KeyedByPathSizeAndModificationTime) {
    const std::string base = ThumbnailCache::fileName("/v/a.mp4", 100, 5);
    EXPECT_TRUE(base.ends_with(".jpg"));
    EXPECT_NE(base, ThumbnailCache::fileName("/v/b.mp4", 100, 5));
    EXPECT_NE(base, ThumbnailCache::fileName("/v/a.mp4", 101, 5));
    EXPECT_NE(base, ThumbnailCache::fileName("/v/a.mp4", 100, 6));
    // The path is normalised first, so two spellings of one file share an entry.
    EXPECT_EQ(base, ThumbnailCache::fileName("/v/./a.mp4", 100, 5));
}

TEST(ThumbnailCache, MakesOnceThenReadsBackAndRenewsForAChangedFile) {
    test::TempDir dir;
    const fs::path movie = dir / "take.mp4";
    ASSERT_EQ(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-t", "3", "-c:v", "libx264",
                               "-preset", "ultrafast", "-pix_fmt", "yuv420p", QString::fromStdString(movie.string())}),
              "");
    ThumbnailCache cache(dir / "cache");

    const ThumbnailCache::Entry made = cache.load(movie);
    ASSERT_TRUE(made.image);
    EXPECT_EQ(made.image->size(), QSize(320, 180));  // within 320 x 200, aspect kept
    ASSERT_TRUE(made.seconds);
    EXPECT_NEAR(*made.seconds, 3, 0.05);
    EXPECT_EQ(filesIn(dir / "cache"), 1);

    const ThumbnailCache::Entry again = cache.load(movie);
    ASSERT_TRUE(again.image);
    EXPECT_EQ(again.image->size(), made.image->size());
    ASSERT_TRUE(again.seconds);
    EXPECT_DOUBLE_EQ(*again.seconds, *made.seconds);
    EXPECT_EQ(filesIn(dir / "cache"), 1);

    // A replaced file (a trim writes a new one) gets its own entry.
    fs::last_write_time(movie, fs::last_write_time(movie) + std::chrono::seconds(5));
    // Path and size are unchanged and just the time moves by 5 s, which is enough for a new key;
    // the old entry stays beside it.
    ASSERT_TRUE(cache.load(movie).image);
    EXPECT_EQ(filesIn(dir / "cache"), 2);

    // A damaged cache file is made again.
    for (const auto& e : fs::directory_iterator(dir / "cache")) std::ofstream(e.path(), std::ios::trunc) << "x";
    // Both files were spoiled, so the entry of the current key is among them.
    EXPECT_TRUE(cache.load(movie).image);

    // Unreadable movies give nothing and store nothing.
    std::ofstream(dir / "broken.mp4") << "no movie";
    const ThumbnailCache::Entry broken = cache.load(dir / "broken.mp4");
    EXPECT_FALSE(broken.image);
    EXPECT_FALSE(broken.seconds);
    EXPECT_FALSE(cache.load(dir / "missing.mp4").image);
    EXPECT_EQ(filesIn(dir / "cache"), 2);
}

}  // namespace
}  // namespace kivo
