/*
 * A LibraryStore is run over real files in a temporary folder: a test creates movies and project
 * folders, opens the store, changes something through it and compares both its list and the disk.
 * Store operations are coroutines, so tests block on them with QCoro::waitFor, and expected
 * failures pass through errorOf() to become text. The suite shares one root directory, set in the
 * environment before a store is made, and each test gets its own folder below it. A change first
 * asks beforeChange, then moves files, then reports through onRenamed or onTrashed.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <fstream>

#include "doubles/ChildProcess.h"
#include "doubles/TempDir.h"
#include "library/LibraryStore.h"
#include "model/ProjectFiles.h"
#include "platform/FileNames.h"
#include "platform/Folders.h"
#include "platform/TestMode.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {
// The default text is five bytes long, which the listing test expects as the recording's size.
void touch(const fs::path& path, const std::string& text = "movie") {
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps the store's order, so comparing the result checks the sorting as well as the content.
std::vector<std::string> names(const LibraryStore& store) {
    std::vector<std::string> out;
    for (const auto& r : store.items()) out.push_back(r.url.filename().string());
    return out;
}

// The error's sentence, or nothing. QCoro::waitFor itself never returns when
// the awaited task throws.
QCoro::Task<std::optional<std::string>> errorOf(QCoro::Task<void> task) {
    // Only LibraryError becomes a value. Another exception type would leave this task by throwing,
    // and the waiting test would hang.
    try {
        co_await task;
    } catch (const LibraryError& e) {
        co_return std::string(e.what());
    }
    co_return std::nullopt;
}

// Throws when the name is absent, so a wrong listing fails at the lookup and not later on a
// made-up recording.
const Recording& find(const LibraryStore& store, const std::string& name) {
    for (const auto& r : store.items())
        if (r.url.filename() == name) return r;
    throw std::runtime_error("no recording " + name);
}
}  // namespace

class Library : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The environment has to be set here because the
    // test root is read only once in a process, so setting it per test would come too late.
    static void SetUpTestSuite() {
        root = new test::TempDir;
        // Keep the library, settings and trash of the test away from the user's.
        setenv("KIVO_TEST_DIR", root->path().c_str(), 1);
        // Values already set by whoever runs the tests are kept; only unset ones are pointed into
        // the root.
        if (!std::getenv("XDG_DATA_HOME")) setenv("XDG_DATA_HOME", (root->path() / "data").c_str(), 1);
        if (!std::getenv("XDG_CONFIG_HOME")) setenv("XDG_CONFIG_HOME", (root->path() / "config").c_str(), 1);
    }
    static void TearDownTestSuite() { delete root; }

    // The counter lives across tests, giving lib1, lib2 and so on, so files left by one test never
    // show up in another's listing.
    void SetUp() override {
        static int n = 0;
        folder = root->path() / ("lib" + std::to_string(++n));
        fs::create_directories(folder);
    }

    // The constructor starts a reload but doesn't wait for it. The reload awaited here makes sure
    // the list is filled before a test reads it.
    std::unique_ptr<LibraryStore> open() {
        auto store = std::make_unique<LibraryStore>(folder);
        QCoro::waitFor(store->reload());
        return store;
    }

    // Static because the suite-wide set-up and tear-down are static and have no test object to
    // store it in.
    static test::TempDir* root;
    fs::path folder;
};
test::TempDir* Library::root = nullptr;

// The test root is read once a process, so the check runs in a fresh child:
// it holds whatever ran before in this one.
KIVO_TEST_CHILD(defaultLibraryFolder) {
    // The result becomes the child's exit code: 0 when the default folder is KIVO directly under
    // the root passed as argument.
    return LibraryStore::defaultFolder() == fs::path(argument) / "KIVO" ? 0 : 1;
}

TEST_F(Library, DefaultFolderIsUnderTheTestRoot) {
    test::TempDir testRoot;
    // The root goes to the child twice: in the environment, where the library looks for it, and as
    // the argument to compare against.
    const pid_t child = test::startChild("defaultLibraryFolder", testRoot.path().string(),
                                         {{"KIVO_TEST_DIR", testRoot.path().string()}});
    ASSERT_GT(child, 0);
    EXPECT_EQ(test::waitForChild(child, 60), 0);
}

TEST_F(Library, ListsMoviesNewestFirstAndNothingElse) {
    touch(folder / "A.mp4");
    // Set back an hour so the order doesn't depend on how finely the file system stamps two files
    // made in a row.
    fs::last_write_time(folder / "A.mp4", fs::file_time_type::clock::now() - std::chrono::hours(1));
    touch(folder / "B.MOV");
    // This and the next entries must stay out of the list: a hidden work file, a project folder, a
    // folder that merely ends in .mp4, and a text file. B.MOV above shows that the ending is
    // matched without regard to case.
    touch(folder / ".C.recording.mov");
    fs::create_directories(folder / "D.kivo");
    fs::create_directories(folder / "E.mp4");
    touch(folder / "notes.txt");
    auto store = open();
    EXPECT_EQ(names(*store), (std::vector<std::string>{"B.MOV", "A.mp4"}));
    EXPECT_EQ(find(*store, "A.mp4").bytes, 5);
    EXPECT_FALSE(store->selection());  // no selection stays none
}

TEST_F(Library, ReloadMovesASelectionThatVanished) {
    touch(folder / "A.mp4");
    touch(folder / "B.mp4");
    auto store = open();
    store->setSelection(folder / "A.mp4");
    // While the selected file exists, a reload leaves the selection alone; it moves to B only once
    // A is gone.
    QCoro::waitFor(store->reload());
    EXPECT_EQ(store->selection(), folder / "A.mp4");
    fs::remove(folder / "A.mp4");
    int itemsChanged = 0;
    // Connected after the earlier reloads, so the count covers just the one that notices the
    // missing file.
    QObject::connect(store.get(), &LibraryStore::itemsChanged, [&] { ++itemsChanged; });
    QCoro::waitFor(store->reload());
    EXPECT_EQ(store->selection(), folder / "B.mp4");
    EXPECT_EQ(itemsChanged, 1);
}

TEST_F(Library, CleanNameTable) {
    struct Row {
        const char* requested;
        const char* clean;
    };
    // Blanks around the name go, a slash becomes a dash, control characters are dropped, and dots
    // and blanks in front are stripped together, so “. . .x” ends as “x”. The literal with \x01 is
    // split in two because a hex escape takes in every hex digit that follows, and b is one.
    std::vector<Row> rows{
        {"  Demo/Take 2 ", "Demo-Take 2"},
        {"\n Demo \t", "Demo"},
        {".hidden", "hidden"},
        {"..", ""},
        {". . .x", "x"},
        {"a\x01"
         "b\x7f",
         "ab"},
        {"   ", ""},
        {"Ünïcode ✓", "Ünïcode ✓"},
    };
    for (const auto& row : rows) EXPECT_EQ(LibraryStore::cleanName(row.requested), row.clean) << row.requested;
}

TEST_F(Library, RenameMovesMovieAndProjectFolder) {
    touch(folder / "Old.mp4");
    fs::create_directories(folder / "Old.kivo");
    touch(folder / "Old.kivo" / "events.json", "{}");
    auto store = open();
    std::vector<std::pair<fs::path, fs::path>> renamed;
    store->onRenamed = [&](const fs::path& a, const fs::path& b) { renamed.emplace_back(a, b); };

    // The slash has to be replaced, or the name would point into a subfolder. The requested name
    // has no ending; the movie keeps its .mp4, and the project folder follows with its content.
    QCoro::waitFor(store->rename(find(*store, "Old.mp4"), "  Demo/Take 2 "));
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Demo-Take 2.mp4"}));
    EXPECT_TRUE(fs::exists(folder / "Demo-Take 2.kivo" / "events.json"));
    EXPECT_FALSE(fs::exists(folder / "Old.kivo"));
    EXPECT_EQ(store->selection(), folder / "Demo-Take 2.mp4");
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].second, folder / "Demo-Take 2.mp4");

    // Same name, blanks only: nothing happens.
    QCoro::waitFor(store->rename(find(*store, "Demo-Take 2.mp4"), "Demo-Take 2"));
    // Blanks count as no request at all and end silently, without an error.
    QCoro::waitFor(store->rename(find(*store, "Demo-Take 2.mp4"), "   "));
    EXPECT_EQ(renamed.size(), 1u);

    // A leading dot would hide it: the dot goes.
    QCoro::waitFor(store->rename(find(*store, "Demo-Take 2.mp4"), ".secret"));
    EXPECT_EQ(names(*store), (std::vector<std::string>{"secret.mp4"}));

    // A name of dots alone leaves no name: the user is told why, and nothing
    // changes.
    for (const char* dots : {"..", ".", " ... ", ". ."}) {
        SCOPED_TRACE(dots);
        // cleanName() returns an empty name for blanks and for dots alike, yet only dots are an
        // error, so rename() has to tell the two apart by what was typed.
        auto error = QCoro::waitFor(errorOf(store->rename(find(*store, "secret.mp4"), dots)));
        ASSERT_TRUE(error) << "the rename did nothing and said nothing";
        EXPECT_EQ(*error,
                  "Couldn't rename “secret.mp4”: a name can't be made of dots alone. Choose a name with a letter or "
                  "a digit.");
        EXPECT_EQ(names(*store), (std::vector<std::string>{"secret.mp4"}));
        EXPECT_TRUE(fs::exists(folder / "secret.kivo" / "events.json"));
    }
    // Two renames took effect in all, to “Demo-Take 2” and to “secret”; the ignored and refused
    // ones reported nothing.
    EXPECT_EQ(renamed.size(), 2u);
}

TEST_F(Library, RenameOntoAnotherRecordingFailsAndChangesNothing) {
    // The two files differ in content, so the read of B.mp4 below would show if it had been
    // overwritten.
    touch(folder / "A.mp4", "a");
    touch(folder / "B.mp4", "b");
    fs::create_directories(folder / "A.kivo");
    auto store = open();
    bool called = false;
    store->onRenamed = [&](const fs::path&, const fs::path&) { called = true; };
    // The new name gets the movie's own ending, so “B” collides with B.mp4. The error names that
    // file.
    auto error = QCoro::waitFor(errorOf(store->rename(find(*store, "A.mp4"), "B")));
    ASSERT_TRUE(error) << "rename onto an existing recording succeeded";
    EXPECT_NE(error->find("B.mp4"), std::string::npos);
    EXPECT_FALSE(called);
    std::ifstream b(folder / "B.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "b");
    EXPECT_TRUE(fs::exists(folder / "A.mp4"));
    EXPECT_TRUE(fs::exists(folder / "A.kivo"));
}

TEST_F(Library, TrashTakesTheProjectFolderAlong) {
    touch(folder / "A.mp4");
    touch(folder / "B.mp4");
    fs::create_directories(folder / "B.kivo");
    auto store = open();
    // The recording to be trashed is the selected one, so the selection must move to the one that
    // remains.
    store->setSelection(folder / "B.mp4");
    std::vector<fs::path> trashed;
    store->onTrashed = [&](const fs::path& p) { trashed.push_back(p); };
    QCoro::waitFor(store->trash(find(*store, "B.mp4")));
    EXPECT_EQ(trashed, (std::vector<fs::path>{folder / "B.mp4"}));
    EXPECT_FALSE(fs::exists(folder / "B.mp4"));
    EXPECT_FALSE(fs::exists(folder / "B.kivo"));
    EXPECT_EQ(names(*store), (std::vector<std::string>{"A.mp4"}));
    EXPECT_EQ(store->selection(), folder / "A.mp4");

    // A recording whose file never existed: trashing it has to report an error, not pass as done.
    Recording gone{folder / "gone.mp4", {}, 0};
    EXPECT_TRUE(QCoro::waitFor(errorOf(store->trash(gone))));
}

TEST_F(Library, NewTakeInTheSameSecondGetsAFreeName) {
    // The time is handed in, so the expected names are fixed and don't depend on the clock.
    QDateTime now(QDate(2025, 3, 1), QTime(9, 15, 0));
    auto first = LibraryStore::freeRecordingPath(folder, now);
    EXPECT_EQ(first, folder / "KIVO 2025-03-01 at 09.15.00.mp4");
    // Asking for a path reserves nothing. The same question gives the same answer until a file
    // with that name exists.
    EXPECT_EQ(LibraryStore::freeRecordingPath(folder, now), first);  // nothing on disk yet

    struct Row {
        const char* what;
        std::vector<std::string> present;
        const char* expected;
    };
    // A name counts as taken when its movie, its hidden work file or its project folder exists,
    // and numbering starts at 2. In the last row the movie blocks the plain name and a project
    // folder alone blocks 2, which leaves 3.
    std::vector<Row> rows{
        {"movie", {"KIVO 2025-03-01 at 09.15.00.mp4"}, "KIVO 2025-03-01 at 09.15.00 2.mp4"},
        {"work file of a running take",
         {".KIVO 2025-03-01 at 09.15.00.recording.mov"},
         "KIVO 2025-03-01 at 09.15.00 2.mp4"},
        {"project folder", {"KIVO 2025-03-01 at 09.15.00.kivo"}, "KIVO 2025-03-01 at 09.15.00 2.mp4"},
        {"two taken",
         {"KIVO 2025-03-01 at 09.15.00.mp4", "KIVO 2025-03-01 at 09.15.00 2.kivo"},
         "KIVO 2025-03-01 at 09.15.00 3.mp4"},
    };
    for (const auto& row : rows) {
        // A new folder for each row, so files from earlier rows don't push the number up.
        test::TempDir dir;
        for (const auto& name : row.present) touch(dir / name);
        EXPECT_EQ(LibraryStore::freeRecordingPath(dir.path(), now), dir / row.expected) << row.what;
    }

    auto store = open();
    // This one uses the current time, so only the folder and the ending can be predicted.
    auto url = QCoro::waitFor(store->newRecordingURL());
    EXPECT_EQ(url.parent_path(), folder);
    EXPECT_EQ(url.extension(), ".mp4");
}

TEST_F(Library, StoreGoneBeforeItsFirstReloadReturns) {
    touch(folder / "A.mp4");
    { LibraryStore store(folder); }  // the constructor's reload is still on its way back
    // Waiting here runs the event loop, which gives the late result of the destroyed store its
    // chance to arrive. It must not touch that store, and the new one must still list correctly.
    auto store = open();
    EXPECT_EQ(names(*store), (std::vector<std::string>{"A.mp4"}));
}

TEST_F(Library, TrashWorksWithoutAnExistingDataFolder) {
    // A fresh account has no data folder yet; the item must still land in
    // the trash under it, not beside the working folder.
    test::TempDir fresh;
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (fresh.path() / "data").c_str(), 1);
    touch(folder / "A.mp4");
    auto store = open();
    // A failure comes back as a value, so the next line restores the environment before a check
    // can report it.
    auto error = QCoro::waitFor(errorOf(store->trash(find(*store, "A.mp4"))));
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
    // The message is built only when the check fails, so the empty optional is not read on
    // success.
    EXPECT_FALSE(error) << *error;
    EXPECT_TRUE(fs::exists(fresh / "data/Trash/files/A.mp4"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "files/A.mp4"));
}

// Every file named after a recording must fit the file system's name limit:
// its export's hidden work file, ".<name> (edited)-<ID>.mp4", adds 51 bytes
// to the name, so a name that fits the movie alone must still be refused.
TEST_F(Library, RenameRefusesNamesTooLongForTheFileSystem) {
    if (FileNames::maxBytes(folder) != 255) GTEST_SKIP() << "the table is for a 255-byte name limit";
    // The limit is in bytes, not characters: 255 - 51 = 204 bytes are left for the name.
    auto repeat = [](const std::string& unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += unit;
        return s;
    };
    struct Case {
        std::string name;
        bool fits;
    };
    // The longest fitting names are 204 times one byte, 102 times the two bytes of é, and 51 times
    // the four bytes of the emoji. One more letter, as in “a” plus 102 é, makes 205 and is
    // refused.
    const std::vector<Case> cases{
        {repeat("a", 204), true},  {repeat("a", 205), false},      {repeat("a", 250), false},
        {repeat("a", 251), false}, {repeat("a", 255), false},      {repeat("a", 300), false},
        {repeat("é", 102), true},  {repeat("é", 103), false},      {"a" + repeat("é", 102), false},
        {repeat("😀", 51), true},   {repeat("😀", 51) + "a", false}, {repeat("😀", 52), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
        const std::string old = "Take " + std::to_string(++n);
        touch(folder / (old + ".mp4"));
        fs::create_directories(folder / (old + ".kivo"));
        touch(folder / (old + ".kivo") / "project.json", "{}");
        // Opened anew for each case, since the files were just created behind the store's back.
        auto store = open();
        // Has to stay at 0 for a refused name: the length is checked before beforeChange is asked.
        int asked = 0;
        store->beforeChange = [&](fs::path) -> QCoro::Task<bool> {
            ++asked;
            co_return true;
        };
        auto error = QCoro::waitFor(errorOf(store->rename(find(*store, old + ".mp4"), c.name)));
        if (c.fits) {
            EXPECT_FALSE(error) << *error;
            EXPECT_TRUE(fs::exists(folder / (c.name + ".mp4")));
            EXPECT_TRUE(fs::exists(folder / (c.name + ".kivo") / "project.json"));
            EXPECT_FALSE(fs::exists(folder / (old + ".kivo")));
            fs::remove_all(folder / (c.name + ".kivo"));
            fs::remove(folder / (c.name + ".mp4"));
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find("is too long for this disk (at most 204 bytes)"), std::string::npos) << *error;
            EXPECT_EQ(asked, 0) << "the editor was closed for a name that can't be used";
            EXPECT_TRUE(fs::exists(folder / (old + ".mp4")));
            EXPECT_TRUE(fs::exists(folder / (old + ".kivo") / "project.json"));
            fs::remove_all(folder / (old + ".kivo"));
            fs::remove(folder / (old + ".mp4"));
        }
    }
}

// The application closes the recording's editor in beforeChange; a refusal
// there leaves the recording as it is, and otherwise the change comes after.
TEST_F(Library, ChangesWaitForTheEditorToCloseAndStopWhenItStaysOpen) {
    touch(folder / "A.mp4");
    fs::create_directories(folder / "A.kivo");
    auto store = open();
    // The hook below captures this by reference, so it refuses at first and agrees once the flag
    // is set.
    bool allow = false;
    std::vector<std::string> asked;
    store->beforeChange = [&](fs::path movie) -> QCoro::Task<bool> {
        asked.push_back(movie.filename().string());
        // The recording is still where the editor knows it.
        EXPECT_TRUE(fs::exists(movie));
        co_return allow;
    };
    // A copy, not a reference into the store, so it can be used for several calls in a row.
    const Recording a = find(*store, "A.mp4");
    auto renameError = QCoro::waitFor(errorOf(store->rename(a, "B")));
    auto trashError = QCoro::waitFor(errorOf(store->trash(a)));
    // The file holds five letters and no video, so an error about the editor shows that trim()
    // asks first and stops there.
    auto trimError = QCoro::waitFor(
        errorOf(store->trim(a, TimeRange::fromStartEnd(MediaTime::zero(), MediaTime::fromSeconds(1, 600)))));
    for (const auto& error : {renameError, trashError, trimError}) {
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("editor"), std::string::npos) << *error;
    }
    // Each of the three operations asked exactly once, with the movie's path as it was before the
    // change.
    EXPECT_EQ(asked, (std::vector<std::string>{"A.mp4", "A.mp4", "A.mp4"}));
    EXPECT_TRUE(fs::exists(folder / "A.mp4"));
    EXPECT_TRUE(fs::exists(folder / "A.kivo"));

    allow = true;
    // The copied recording still fits, because the refusals left the movie under its old name.
    QCoro::waitFor(store->rename(a, "B"));
    EXPECT_TRUE(fs::exists(folder / "B.mp4"));
    EXPECT_TRUE(fs::exists(folder / "B.kivo"));
    EXPECT_FALSE(fs::exists(folder / "A.kivo"));
}

// A stray folder under the new name would leave the movie renamed and its
// edit, events and camera behind: refused before anything moves.
TEST_F(Library, RenameKeepsMovieAndProjectFolderTogether) {
    touch(folder / "A.mp4");
    fs::create_directories(folder / "A.kivo");
    fs::create_directories(folder / "B.kivo");
    auto store = open();
    // No B.mp4 exists, so the project folder B.kivo alone has to cause the refusal.
    auto error = QCoro::waitFor(errorOf(store->rename(find(*store, "A.mp4"), "B")));
    ASSERT_TRUE(error);
    EXPECT_TRUE(fs::exists(folder / "A.mp4"));
    EXPECT_TRUE(fs::exists(folder / "A.kivo"));
    EXPECT_FALSE(fs::exists(folder / "B.mp4"));
}
