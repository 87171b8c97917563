// Recovery of killed takes from real work movies made with the ffmpeg CLI.
#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <functional>

#include <qcoro/qcorotask.h>

#include "doubles/LogText.h"
#include "doubles/TempDir.h"
#include "library/Recovery.h"
#include "library/TakeFiles.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "model/RawEvent.h"
#include "platform/AtomicFile.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/Remuxer.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// Makes one second of video, 30 frames. The container is forced with -f mov whatever the file's
// ending, so a finished .mp4 and a hidden work movie come out alike.
void makeMovie(const fs::path& file) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "1", "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", "-f", "mov", QString::fromStdString(file.string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(600000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

// The partial files a take leaves: timing from host second 10, one move.
void writePartials(const fs::path& project) {
    fs::create_directories(project);
    TakeFiles::saveTiming({10.0, {}, {}}, {}, project);
    RawEvent e;
    // Half a second after the timing's start at 10, so the move falls inside the one-second
    // movies.
    e.host = 10.5;
    e.type = EventLog::Event::Kind::move;
    e.x = 3;
    e.y = 4;
    std::ofstream(project / ProjectFiles::eventsPartialFile) << e.encoded() << "\n";
}

// What a take killed before its first frame leaves: the writer's header only.
void makeHeaderOnlyWorkMovie(const fs::path& file) {
    MovieWriter::Settings settings;
    settings.url = file;
    settings.width = 64;
    settings.height = 36;
    settings.audioTracks = {"system", "mic"};
    MovieWriter writer(settings);
    writer.start();
    // The file has to outlive cancel(): a missing one isn't judged frameless, and the tests need
    // that verdict.
    writer.cancel();
}

struct Pass {
    int recovered = 0;
    std::vector<QString> toasts;
};

// Runs one pass and collects what it would tell the user. A call builds a new Recovery, so a
// second one can't lean on what the first object remembers. The callback refers to pass, which
// works because run() is awaited before pass is returned.
Pass recover(const fs::path& folder) {
    Pass pass;
    Recovery recovery(folder, {{}, {}, [&](const QString& text) { pass.toasts.push_back(text); }});
    pass.recovered = QCoro::waitFor(recovery.run());
    return pass;
}

}  // namespace

// The name is taken twice over, by a movie and by a project folder with an edit. The work movie
// goes to the next free name, Take 2, and the take's partial files leave the shared folder with
// it. The text in Take.mp4 is no valid movie, so the existing name alone has to count.
TEST(RecoveryMedia, AnotherRecordingOfTheSameNameIsNeverReplaced) {
    test::TempDir dir;
    std::ofstream(dir / "Take.mp4") << "another recording";
    fs::create_directories(dir / "Take.kivo");
    std::ofstream(dir / "Take.kivo" / "project.json") << "{}";
    makeMovie(dir / ".Take.recording.mov");
    writePartials(dir / "Take.kivo");

    EXPECT_EQ(recover(dir.path()).recovered, 1);
    EXPECT_EQ(AtomicFile::read(dir / "Take.mp4"), "another recording");
    EXPECT_EQ(AtomicFile::read(dir / "Take.kivo" / "project.json"), "{}");
    EXPECT_TRUE(fs::exists(dir / "Take 2.mp4"));
    EXPECT_FALSE(fs::exists(dir / ".Take.recording.mov"));
    auto log = EventLog::load(dir / "Take 2.kivo" / ProjectFiles::eventsFile);
    ASSERT_TRUE(log) << "the take's log went with it";
    EXPECT_EQ(log->events.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "Take.kivo" / ProjectFiles::eventsPartialFile));
}

// A work movie is named by a dot, the take's name and .recording.mov. In the first row the name
// between them is empty, so a default title is used; in the second it is ..notes, and the leading
// dots are dropped because they would hide the result.
TEST(RecoveryMedia, HiddenNamesRecoverVisible) {
    test::TempDir dir;
    const std::pair<const char*, const char*> rows[] = {
        {"..recording.mov", "Recovered recording.mp4"},
        {"...notes.recording.mov", "notes.mp4"},
    };
    for (auto [work, final] : rows) makeMovie(dir / work);
    EXPECT_EQ(recover(dir.path()).recovered, 2);
    for (auto [work, final] : rows) {
        EXPECT_TRUE(fs::exists(dir / final)) << final;
        EXPECT_FALSE(fs::exists(dir / work)) << work;
    }
    EXPECT_FALSE(fs::exists(dir / ".mp4"));
}

// No work movie is here, so nothing counts as recovered, yet the log is still built from the
// partial files, and the timing file is gone afterwards.
TEST(RecoveryMedia, FinishedMovieWithPartialFilesGetsItsLog) {
    test::TempDir dir;
    makeMovie(dir / "Done.mp4");
    writePartials(dir / "Done.kivo");
    EXPECT_EQ(recover(dir.path()).recovered, 0) << "the movie itself was there";
    auto log = EventLog::load(dir / "Done.kivo" / ProjectFiles::eventsFile);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->events.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "Done.kivo" / ProjectFiles::timingPartialFile));
}

// Text instead of a header can't be finalised, but it isn't judged empty either, so the work movie
// is kept byte for byte with the partial events beside it. The toast names the file and its folder
// so the user can find it.
TEST(RecoveryMedia, WorkMovieThatCannotBeFinishedStaysAndTheUserIsToldOnce) {
    test::TempDir dir;
    std::ofstream(dir / ".Broken.recording.mov") << "not a movie at all";
    writePartials(dir / "Broken.kivo");
    auto first = recover(dir.path());
    EXPECT_EQ(first.recovered, 0);
    ASSERT_EQ(first.toasts.size(), 1u);
    EXPECT_TRUE(first.toasts[0].contains(".Broken.recording.mov")) << first.toasts[0].toStdString();
    EXPECT_TRUE(first.toasts[0].contains(QString::fromStdString(dir.path().string())));
    EXPECT_EQ(AtomicFile::read(dir / ".Broken.recording.mov"), "not a movie at all");
    EXPECT_FALSE(fs::exists(dir / "Broken.mov")) << "nothing broken in the library";
    EXPECT_FALSE(fs::exists(dir / "Broken.mp4"));
    EXPECT_TRUE(fs::exists(dir / "Broken.kivo" / ProjectFiles::eventsPartialFile));

    // This pass uses a new Recovery, so having told the user must be known beyond the object of
    // the first pass.
    auto again = recover(dir.path());
    EXPECT_TRUE(again.toasts.empty()) << "told once";
    EXPECT_TRUE(fs::exists(dir / ".Broken.recording.mov"));
}

// Covers a header without frames, a file of zero bytes, and a header whose project folder belongs
// to another recording. The folder goes with the work movie where it holds nothing but partial
// files; in the third case it stays and loses just those.
TEST(RecoveryMedia, WorkMovieWithoutFramesIsRemovedWithItsEmptyTakeAndNoToast) {
    struct Row {
        const char* name;
        bool headerOnly;       // else an empty file: killed before the header
        bool folderIsAnother;  // a recording of the same name owns the project folder
    };
    const Row rows[] = {{"Header", true, false}, {"Empty", false, false}, {"Taken", true, true}};
    test::TempDir dir;
    for (const Row& row : rows) {
        const fs::path work = dir / (std::string(".") + row.name + ".recording.mov");
        // Opening the stream creates the empty file. The flush() call matters:
        // std::ofstream(work); on its own would declare a new variable called work and create
        // nothing.
        if (row.headerOnly)
            makeHeaderOnlyWorkMovie(work);
        else
            std::ofstream(work).flush();
        ASSERT_TRUE(Recovery::holdsNoFrames(work)) << row.name;
        const fs::path project = dir / (std::string(row.name) + ".kivo");
        writePartials(project);
        if (row.folderIsAnother) {
            std::ofstream(dir / (std::string(row.name) + ".mp4")) << "another recording";
            std::ofstream(project / "project.json") << "{}";
        }
    }
    const Pass pass = recover(dir.path());
    EXPECT_EQ(pass.recovered, 0);
    // The message is evaluated only on failure, so front() isn't called on an empty list.
    EXPECT_TRUE(pass.toasts.empty()) << pass.toasts.front().toStdString();
    const std::string log = test::logText();
    for (const Row& row : rows) {
        const std::string work = std::string(".") + row.name + ".recording.mov";
        EXPECT_FALSE(fs::exists(dir / work)) << row.name;
        EXPECT_FALSE(fs::exists(dir / (work + ".reported"))) << row.name;
        EXPECT_NE(log.find("recovery: removed " + work + ": the take ended before its first frame"), std::string::npos)
            << row.name;
        const fs::path project = dir / (std::string(row.name) + ".kivo");
        if (row.folderIsAnother) {
            EXPECT_EQ(AtomicFile::read(project / "project.json"), "{}");
            EXPECT_FALSE(fs::exists(project / ProjectFiles::eventsPartialFile));
            EXPECT_EQ(AtomicFile::read(dir / (std::string(row.name) + ".mp4")), "another recording");
        } else {
            EXPECT_FALSE(fs::exists(project)) << row.name;
        }
    }
}

TEST(RecoveryMedia, OnlyAHeaderCountsAsNoFrames) {
    test::TempDir dir;
    makeMovie(dir / "one-second.mov");
    EXPECT_FALSE(Recovery::holdsNoFrames(dir / "one-second.mov"));
    std::ofstream(dir / "text.mov") << "not a movie at all";
    EXPECT_FALSE(Recovery::holdsNoFrames(dir / "text.mov"));
    EXPECT_FALSE(Recovery::holdsNoFrames(dir / "missing.mov")) << "nothing to judge: left to recovery";
    // The header followed by the start of a fragment cut off by the kill.
    makeHeaderOnlyWorkMovie(dir / "cut.mov");
    // The length 8 is given because the text starts with zero bytes, which would end a plain C
    // string. The box claims 0x1000 = 4096 bytes and stops after its 8-byte head: a fragment had
    // been started, so the file isn't ruled empty.
    std::ofstream(dir / "cut.mov", std::ios::app | std::ios::binary) << std::string("\0\0\x10\0moof", 8);
    EXPECT_FALSE(Recovery::holdsNoFrames(dir / "cut.mov"));
}

// A box appended to a file as the writer would: size, type, payload.
void appendBox(const fs::path& file, const std::string& type, const std::string& payload) {
    // The size counts its own 8 bytes of size and type: a payload of 16 gives 24, written highest
    // byte first as 00 00 00 18.
    const uint32_t size = uint32_t(8 + payload.size());
    std::string box;
    for (int shift = 24; shift >= 0; shift -= 8) box.push_back(char((size >> shift) & 0xff));
    box += type + payload;
    std::ofstream(file, std::ios::app | std::ios::binary) << box;
}

// An index of fragments (what a writer closed without a fragment adds): an
// "mfra" holding its "mfro".
void appendFragmentIndex(const fs::path& file) {
    // The inner box is 16 bytes long (0x10) and ends with the size of the whole outer box, 8 + 16
    // = 24 (0x18). Both numbers have to change with the payload.
    appendBox(file, "mfra", std::string("\0\0\0\x10mfro\0\0\0\0\0\0\0\x18", 16));
}

// Movies with boxes beyond the take's header but not a sample in them are
// judged by what a finalisation would copy: nothing, so they go as an empty
// take does, without "couldn't recover". Media data, or a file that isn't a
// movie, stays.
TEST(RecoveryMedia, AMovieWithoutSamplesIsEmptyWhateverItsBoxes) {
    test::TempDir dir;
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool empty;
    };
    // Index and Extra add boxes that carry no media. Data has an mdat of 64 bytes, which counts as
    // media even though no fragment describes it. Text shows that a trailing index doesn't make a
    // movie of something else.
    const Row rows[] = {
        {"Index",
         [](const fs::path& f) {
             makeHeaderOnlyWorkMovie(f);
             appendFragmentIndex(f);
         },
         true},
        {"Extra",
         [](const fs::path& f) {
             makeHeaderOnlyWorkMovie(f);
             appendBox(f, "uuid", std::string(16, 'k'));
             appendFragmentIndex(f);
         },
         true},
        {"Data",
         [](const fs::path& f) {
             makeHeaderOnlyWorkMovie(f);
             appendBox(f, "mdat", std::string(64, '\x5a'));
             appendFragmentIndex(f);
         },
         false},
        {"Text",
         [](const fs::path& f) {
             std::ofstream(f) << "not a movie";
             appendFragmentIndex(f);
         },
         false},
    };
    for (const Row& row : rows) {
        const fs::path work = dir / (std::string(".") + row.name + ".recording.mov");
        row.make(work);
        EXPECT_EQ(Recovery::holdsNoFrames(work), row.empty) << row.name;
        writePartials(dir / (std::string(row.name) + ".kivo"));
    }
    const Pass pass = recover(dir.path());
    EXPECT_EQ(pass.recovered, 0);
    const std::string log = test::logText();
    for (const Row& row : rows) {
        const std::string work = std::string(".") + row.name + ".recording.mov";
        EXPECT_EQ(fs::exists(dir / work), !row.empty) << row.name;
        EXPECT_EQ(log.find("couldn't recover " + work) == std::string::npos, row.empty) << row.name;
        EXPECT_EQ(
            log.find("recovery: removed " + work + ": the take ended before its first frame") != std::string::npos,
            row.empty)
            << row.name;
    }
    // Two files are kept, Data and Text, but one toast covers both.
    ASSERT_EQ(pass.toasts.size(), 1u) << "only the ones kept are told";
    EXPECT_FALSE(pass.toasts[0].contains("Index")) << pass.toasts[0].toStdString();
    EXPECT_TRUE(pass.toasts[0].contains(".Data.recording.mov")) << pass.toasts[0].toStdString();
}

// A kill between an atomic write's temporary file and its rename leaves the
// temporary file; recovery removes those of the take's own files, and
// nothing else.
TEST(RecoveryMedia, LeftoversOfTheTakesInterruptedWritesGo) {
    test::TempDir dir;
    makeMovie(dir / ".Take.recording.mov");
    makeMovie(dir / "Done.mp4");  // finished, killed before its log was built
    // A temporary name is a dot, the file's name, .tmp- and six characters.
    const std::vector<std::string> leftovers = {".rects.partial.json.tmp-a1B2c3", ".timing.partial.json.tmp-ZZ9zz9",
                                                ".events.json.tmp-q1w2e3", ".bubble.json.tmp-000aaa"};
    // Near misses that must stay: the edit's own temporary file, a suffix of seven characters, a
    // name without the leading dot, and an unrelated file.
    const std::vector<std::string> others = {".project.json.tmp-abc123", ".rects.partial.json.tmp-toolong",
                                             "rects.partial.json.tmp-a1B2c3", "notes.txt"};
    // The two folders reach the clean-up by different ways: Take has a work movie to recover, Done
    // has its movie and needs just the log, which is why one recovery is counted.
    for (const char* take : {"Take.kivo", "Done.kivo"}) {
        writePartials(dir / take);
        for (const auto& name : leftovers) std::ofstream(dir / take / name) << std::string(64, '[');
        for (const auto& name : others) std::ofstream(dir / take / name) << "theirs";
    }
    EXPECT_EQ(recover(dir.path()).recovered, 1);
    for (const char* take : {"Take.kivo", "Done.kivo"}) {
        ASSERT_TRUE(fs::exists(dir / take / ProjectFiles::eventsFile)) << take;
        for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir / take / name)) << take << "/" << name;
        for (const auto& name : others) EXPECT_EQ(AtomicFile::read(dir / take / name), "theirs") << take << "/" << name;
    }
}

// Killed after the finished movie took its name and before the work movie
// went, or while the movie was being finalised.
TEST(RecoveryMedia, AnInterruptedFinalisationLeavesOneRecording) {
    test::TempDir dir;
    // Done is the first case: remuxed in full, with the work movie still there. Both files are the
    // same take, so unlike a movie that merely shares the name, Done.mp4 must not lead to a Done
    // 2.
    makeMovie(dir / ".Done.recording.mov");
    Remuxer::remux(dir / ".Done.recording.mov", dir / "Done.mp4");
    writePartials(dir / "Done.kivo");
    makeMovie(dir / ".Cut.recording.mov");
    // Cut is the second case. The half-written target doesn't carry the take's name; it is thrown
    // away and the movie made again from the work movie. Cut has no project folder, and recovery
    // has to manage without one.
    const std::string target = ".finalizing-6B0C9A4E-1D2F-4A3B-8C5D-9E0F1A2B3C4D.mp4";
    std::ofstream(dir / target) << "half a movie";

    const Pass pass = recover(dir.path());
    EXPECT_EQ(pass.recovered, 1) << "only the take cut off while finalising";
    EXPECT_FALSE(fs::exists(dir / ".Done.recording.mov"));
    EXPECT_FALSE(fs::exists(dir / "Done 2.mp4")) << "no second copy of a finished take";
    EXPECT_GT(MediaAsset::open(dir / "Done.mp4").duration().seconds(), 0.9);
    EXPECT_TRUE(EventLog::load(dir / "Done.kivo" / ProjectFiles::eventsFile)) << "its log still built";
    EXPECT_FALSE(fs::exists(dir / target));
    EXPECT_TRUE(fs::exists(dir / "Cut.mp4"));
    EXPECT_FALSE(fs::exists(dir / ".Cut.recording.mov"));
    const std::string log = test::logText();
    EXPECT_NE(log.find("recovery: removed .Done.recording.mov: finished as Done.mp4"), std::string::npos);
    EXPECT_NE(log.find("recovery: removed " + target), std::string::npos);
}
