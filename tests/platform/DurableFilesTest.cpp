/*
 * Checks a rename that refuses to replace an existing file, and the syncing of files and folders
 * to disk. Both report failure by returning false, and the rename also says why through an error
 * code.
 */
#include <gtest/gtest.h>

#include "doubles/TempDir.h"
#include "platform/AtomicFile.h"
#include "platform/DurableFiles.h"

namespace kivo {

// A finished take is renamed onto its final name; whatever already holds that
// name is another recording and must survive untouched.
TEST(DurableFiles, RenameNeverReplacesAndSaysWhy) {
    test::TempDir dir;
    const auto from = dir / "take.mp4";
    const auto taken = dir / "taken.mp4";
    const auto free = dir / "free.mp4";
    AtomicFile::write(from, "new take");
    AtomicFile::write(taken, "older take");

    std::error_code error;
    EXPECT_FALSE(DurableFiles::renameNoReplace(from, taken, error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(AtomicFile::read(taken), "older take");
    EXPECT_EQ(AtomicFile::read(from), "new take");

    // The error code still holds file_exists from the call before, so the check below also shows
    // that success clears it.
    EXPECT_TRUE(DurableFiles::renameNoReplace(from, free, error));
    EXPECT_FALSE(error);
    EXPECT_EQ(AtomicFile::read(free), "new take");
    EXPECT_FALSE(std::filesystem::exists(from));

    EXPECT_FALSE(DurableFiles::renameNoReplace(dir / "missing.mp4", dir / "elsewhere.mp4", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(DurableFiles, SyncsFilesAndFoldersButNotWhatIsMissing) {
    test::TempDir dir;
    AtomicFile::write(dir / "movie.mp4", "frames");
    EXPECT_TRUE(DurableFiles::syncToDisk(dir / "movie.mp4"));
    // The flag says that the path is a folder. On Linux, syncing a file doesn't ensure that its
    // name in the folder has reached the disk; that takes a sync of the folder.
    EXPECT_TRUE(DurableFiles::syncToDisk(dir.path(), true));
    EXPECT_FALSE(DurableFiles::syncToDisk(dir / "missing.mp4"));
    EXPECT_FALSE(DurableFiles::syncToDisk(dir / "movie.mp4", true));  // not a folder
}

}  // namespace kivo
