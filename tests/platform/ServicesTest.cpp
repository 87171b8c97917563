#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "doubles/ChildProcess.h"
#include "doubles/LogText.h"
#include "doubles/TempDir.h"
#include "platform/AppSettings.h"
#include "platform/AtomicFile.h"
#include "platform/Detach.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SerialQueue.h"
#include "platform/SettingsStore.h"
#include "platform/Uuid.h"
#include "platform/VideoFrame.h"

#include <qcoro/qcorotask.h>

using namespace kivo;

TEST(SerialQueue, RunsTasksInPostOrderOnItsOwnThread) {
    SerialQueue queue("kivo.test");
    std::vector<int> order;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] {
            order.push_back(i);
            if (!queue.isCurrent()) onQueue = false;
        });
    queue.drain();
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_TRUE(onQueue);
}

namespace {
std::string logText() {
    Log::flush();
    std::ifstream in(Log::url());
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
}  // namespace

TEST(SerialQueue, AThrowingTaskIsLoggedWithTheLabelAndTheNextOneRuns) {
    SerialQueue queue("kivo.test.throws");
    bool after = false;
    queue.post([] { throw std::runtime_error("the disk went away"); });
    queue.post([] { throw 7; });
    queue.post([&] { after = true; });
    queue.drain();
    EXPECT_TRUE(after);
    const std::string log = logText();
    EXPECT_NE(log.find("kivo.test.throws: task failed: the disk went away"), std::string::npos);
    EXPECT_NE(log.find("kivo.test.throws: task failed with an unknown exception"), std::string::npos);
}

TEST(Detach, AnExceptionOfAnUnawaitedTaskIsLoggedWithItsName) {
    bool finished = false;
    auto failing = []() -> QCoro::Task<void> {
        throw std::runtime_error("nobody was listening");
        co_return;
    };
    auto fine = [&]() -> QCoro::Task<void> {
        finished = true;
        co_return;
    };
    detach(failing(), "probe task");
    detach(fine());
    EXPECT_TRUE(finished);
    EXPECT_NE(logText().find("probe task failed: nobody was listening"), std::string::npos);
}

TEST(VideoFrame, SizesAreCheckedBeforeAnyArithmetic) {
    struct Row {
        int width, height;
        bool valid;
    };
    const Row rows[] = {
        {1, 1, true},   {1920, 1080, true}, {VideoFrame::kMaxSide, 1, true},      {0, 10, false},
        {10, 0, false}, {-2, 10, false},    {VideoFrame::kMaxSide + 1, 1, false}, {1 << 30, 1 << 30, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height));
        if (!r.valid) {
            EXPECT_THROW(VideoFrame::allocate(r.width, r.height), std::invalid_argument);
            continue;
        }
        VideoFrame f = VideoFrame::allocate(r.width, r.height);
        EXPECT_TRUE(f.isValid());
        EXPECT_GE(f.bytesPerRow, r.width * 4);
        EXPECT_EQ(f.bytesPerRow % 64, 0);
        EXPECT_EQ(f.row(r.height - 1)[r.width * 4 - 1], 0) << "zeroed to the last byte";
    }
}

TEST(SettingsStore, StoresOnEveryChangeAndReadsStrictly) {
    test::TempDir dir;
    auto file = dir / "KIVO.conf";
    {
        SettingsStore store(file);
        store.setString("mode", "screen, cam");
        store.setBool("countdown", false);
        store.setNumber("volume", 0.25);
        store.setInteger("size", 1080);
        store.setString("a/b", "slash");
    }
    SettingsStore again(file);
    EXPECT_EQ(again.string("mode"), "screen, cam");
    EXPECT_EQ(again.boolean("countdown"), false);
    EXPECT_EQ(again.number("volume"), 0.25);
    EXPECT_EQ(again.integer("size"), 1080);
    EXPECT_EQ(again.string("a/b"), "slash");
    // A value of another type reads as absent, so callers use their default.
    EXPECT_EQ(again.boolean("mode"), std::nullopt);
    EXPECT_EQ(again.integer("volume"), std::nullopt);
    again.remove("mode");
    EXPECT_FALSE(SettingsStore(file).contains("mode"));
}

// Each line: the time stamp, the level as one word, the message.
TEST(Log, AppendsTimestampedLinesWithTheirLevelInCallOrderAndRecreatesTheFile) {
    std::filesystem::remove(Log::url());
    Log::info("first line");
    Log::error("two\nlines \\ and\r..recording.mov");
    constexpr LogScope scope("camera");
    scope.warning("picture dropped");
    scope.error("the device went away");
    scope.info("1280x720");
    Log::flush();
    std::ifstream in(Log::url());
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )";
    std::regex form("^" + stamp + "info first line\n" + stamp + R"(error two\\nlines \\\\ and\\r\.\.recording\.mov\n)" +
                    stamp + "warning camera: picture dropped\n" + stamp + "error camera: the device went away\n" +
                    stamp + "info camera: 1280x720\n$");
    EXPECT_TRUE(std::regex_match(all, form)) << all;
    EXPECT_EQ(Log::timestamp(1740820500), "2025-03-01T09:15:00Z");
}

namespace {

// A program whose worker keeps logging while it ends: the last lines are
// written after main returned, while the statics are being destroyed. It runs
// in `argument`, a folder of its own, so that a line sent astray shows there.
KIVO_TEST_CHILD(LogWhileExiting) {
    std::filesystem::current_path(argument);
    Log::info("logging until the end");
    Log::flush();  // the log's place is known before the end
    std::thread([] {
        for (int n = 0;; ++n) {
            Log::info("late line " + std::to_string(n));
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // some lines before the end, not a wait
    return 0;
}

}  // namespace

// A line written while the program ends reaches the log or is lost; it never
// lands in a file of another name (a path already destroyed).
TEST(Log, LinesWrittenWhileTheProgramEndsNeverLandElsewhere) {
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        test::TempDir folder;
        pid_t child = test::startChild("LogWhileExiting", folder.path().string());
        ASSERT_GT(child, 0);
        test::waitForChild(child, 60);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_TRUE(names.empty()) << names.size() << " files, the first " << names.front();
    }
    EXPECT_NE(test::logText().find("logging until the end"), std::string::npos);
}

TEST(Log, NumbersArePlainDecimalsToTheMillisecond) {
    const std::pair<double, const char*> rows[] = {
        {1234567.891, "1234567.891"}, {0.0004, "0"}, {-0.0004, "0"}, {12.5, "12.5"}, {-3.25, "-3.25"}, {2, "2"},
        {1e12, "1000000000000"}};
    for (auto [value, text] : rows) EXPECT_EQ(Log::decimal(value), text) << value;
}

TEST(SettingsStore, DamagedFileIsLoggedAndKept) {
    test::TempDir dir;
    auto file = dir / "KIVO.conf";
    const char bytes[] = "[General]\nmode=screen\n[broken\n\xff\xfe=\x01\n";
    const std::string damaged(bytes, sizeof bytes - 1);
    std::ofstream(file, std::ios::binary) << damaged;
    std::filesystem::remove(Log::url());
    {
        SettingsStore store(file);
        store.setBool("countdown", true);  // writes the file anew
    }
    Log::flush();
    std::ifstream in(Log::url());
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("KIVO.conf is damaged"), std::string::npos) << log;
    EXPECT_EQ(AtomicFile::read(dir / "KIVO.conf.unreadable"), damaged);
}

namespace {

// Notes whether anyone opens a named pipe to read it, and lets that reader go
// on at once (as with an empty file). A reader of a pipe waits in open()
// until a writer comes, which a non-blocking open for writing finds.
class PipeReaderWatch {
public:
    explicit PipeReaderWatch(std::filesystem::path pipe)
        : pipe_(std::move(pipe)), thread_([this] {
              while (!stop_) {
                  const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      struct stat info {};
                      if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) read_ = true;
                      ::close(fd);  // the reader sees the end of the pipe
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~PipeReaderWatch() {
        stop_ = true;
        thread_.join();
    }
    bool read() const { return read_; }

private:
    std::filesystem::path pipe_;
    std::atomic<bool> stop_{false}, read_{false};
    std::thread thread_;
};

// A store of the settings file `argument` that reads, writes and removes.
KIVO_TEST_CHILD(SettingsInUse) {
    SettingsStore store(argument);
    if (store.contains("mode")) return 2;
    store.setString("mode", "screen");
    store.remove("gone");
    Log::flush();
    return store.string("mode") == "screen" ? 0 : 3;
}

}  // namespace

// A named pipe in the settings file's place would hold start-up for good, a
// folder would refuse every write: each is moved aside, kept, and the
// settings start from their defaults and are written to a new file. The
// same for the lock file QSettings reads whenever it writes (where either
// would hold every change for good). Each store runs in a program of its
// own, so that one that waits fails rather than holds the suite.
TEST(SettingsStore, AnythingButARegularFileIsSetAsideUnread) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        fs::file_type type;
    };
    const std::vector<Case> cases{
        {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a folder",
         [](const fs::path& p) {
             fs::create_directories(p);
             std::ofstream(p / "inside") << "kept";
         },
         fs::file_type::directory},
    };
    for (const Case& c : cases) {
        for (const char* name : {"KIVO.conf", "com.brasko.kivo.selftest.conf"}) {
            for (bool lockFile : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + " as " + name + (lockFile ? ".lock" : ""));
                test::TempDir dir;
                const fs::path file = dir / name;
                fs::path occupied = file;
                if (lockFile) occupied += ".lock";
                c.make(occupied);
                {
                    PipeReaderWatch watch(occupied);
                    const pid_t child = test::startChild("SettingsInUse", file.string());
                    ASSERT_GT(child, 0);
                    // A deadline only for a store that would wait for good.
                    EXPECT_EQ(test::waitForChild(child, 300), 0) << "the store failed or waited";
                    EXPECT_FALSE(watch.read()) << "the pipe was opened to be read";
                }
                EXPECT_TRUE(fs::is_regular_file(file));
                EXPECT_EQ(SettingsStore(file).string("mode"), "screen");
                fs::path kept = occupied;
                kept += ".unreadable";
                EXPECT_EQ(fs::symlink_status(kept).type(), c.type);
                if (c.type == fs::file_type::directory) {
                    EXPECT_TRUE(fs::exists(kept / "inside"));
                }
                EXPECT_NE(test::logText().find(occupied.filename().string() + " is not a regular file; it is kept as " +
                                               kept.filename().string()),
                          std::string::npos);
            }
        }
    }
}

// A pipe put in the file's place while the program runs is set aside before
// the next change is written (QSettings would read the changed file first);
// the values so far are kept.
TEST(SettingsStore, APipePutInTheFilesPlaceLaterIsNeverRead) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path file = dir / "KIVO.conf";
    SettingsStore store(file);
    store.setString("mode", "screen");
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    {
        PipeReaderWatch watch(file);
        store.setBool("countdown", true);
        EXPECT_FALSE(watch.read());
    }
    EXPECT_EQ(fs::symlink_status(dir / "KIVO.conf.unreadable").type(), fs::file_type::fifo);
    SettingsStore again(file);
    EXPECT_EQ(again.string("mode"), "screen");
    EXPECT_EQ(again.boolean("countdown"), true);
}

// The self-test's sign-in and starred preset land in their own file and never
// in the user's; without that file they are the user's settings.
TEST(AppSettings, DefaultsAreTheUsersStoreUnlessGivenAFileOfTheirOwn) {
    test::TempDir dir;
    {
        AppSettings apart(dir / "KIVO.conf", dir / "suite.conf");
        apart.defaults().setString("uploadProfile", "hd720");
        EXPECT_NE(&apart.defaults(), &apart.standard());
        EXPECT_FALSE(apart.standard().contains("uploadProfile"));
    }
    EXPECT_EQ(SettingsStore(dir / "suite.conf").string("uploadProfile"), "hd720");
    EXPECT_FALSE(SettingsStore(dir / "KIVO.conf").contains("uploadProfile"));

    AppSettings together(dir / "KIVO.conf");
    EXPECT_EQ(&together.defaults(), &together.standard());
}

TEST(Uuid, IsUpperCaseAndUnique) {
    auto a = Uuid::make(), b = Uuid::make();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_NE(a, b);
}

namespace {
QCoro::Task<int> sumOnQueue(SerialQueue& queue) {
    int a = co_await queue.run([] { return 40; });
    co_await queue.run([] {});
    int b = 0;
    try {
        co_await queue.run([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
        b = std::string(e.what()) == "disk gone" ? 2 : -100;
    }
    co_return a + b;
}
}  // namespace

TEST(SerialQueue, RunResumesWithTheResultOrTheError) {
    SerialQueue queue("kivo.test");
    EXPECT_EQ(QCoro::waitFor(sumOnQueue(queue)), 42);
}
