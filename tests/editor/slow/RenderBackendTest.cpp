// The preview's render snapshots are drawn on a worker: the main thread only
// asks, the newest request wins, and the session hears when one lands.
#include <gtest/gtest.h>

#include <QProcess>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>

#include "doubles/FakeDesktop.h"
#include "doubles/FrameNumberMovie.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/RenderBackend.h"
#include "model/ProjectFiles.h"
#include "platform/media/CompositionItem.h"
#include "platform/media/MovieEndedEarly.h"
#include "platform/media/TrackReader.h"
#include "render/RenderSettings.h"
#include "render/VoiceCache.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

class RenderBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        movie = dir / "Take.mp4";
        ASSERT_EQ(test::runCommand("ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x360:rate=30:duration=2 "
                                   "-pix_fmt yuv420p '" +
                                   movie.string() + "'"),
                  0);
        project = EditProject::make(2);
        project.canvas.aspect = CanvasStyle::Aspect::original;
        backend = std::make_shared<RenderBackend>(movie, std::nullopt, QSizeF(640, 360), 2);
        backend->prepare(project);
    }

    test::TempDir dir;
    fs::path movie;
    EditProject project;
    std::shared_ptr<RenderBackend> backend;
};

TEST_F(RenderBackendTest, SnapshotsLandOnAWorkerAndTheNewestWins) {
    int landed = 0;
    EXPECT_TRUE(backend->onSnapshotInstalled([&] { ++landed; }));
    ASSERT_TRUE(backend->snapshot());
    EXPECT_EQ(backend->snapshot()->project, project);

    // Asking again for the project in force draws nothing.
    EXPECT_EQ(backend->installSnapshot(project), QSize(1920, 1080));
    ASSERT_TRUE(test::workersIdle());
    EXPECT_EQ(landed, 0);

    // Quick edits: each returns its canvas at once; the last one ends up in force.
    EditProject last = project;
    for (double padding : {0.05, 0.1, 0.15, 0.2}) {
        last.canvas.padding = padding;
        last.canvas.backdropBlur = 10;
        EXPECT_EQ(backend->installSnapshot(last), QSize(1920, 1080));
    }
    ASSERT_TRUE(spinUntil([&] { return backend->snapshot()->project == last; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return landed > 0; }, 5000));
    EXPECT_LE(landed, 4);

    // A new shape: the canvas comes back at once, before the snapshot lands.
    EditProject square = last;
    square.canvas.aspect = CanvasStyle::Aspect::square;
    EXPECT_EQ(backend->installSnapshot(square), QSize(1080, 1080));
    ASSERT_TRUE(spinUntil([&] { return backend->snapshot()->canvas == QSizeF(1080, 1080); }, 10000));
}

TEST_F(RenderBackendTest, APreviewIsDrawnAtItsOwnProjectsCanvas) {
    // Built before the snapshot of its shape is in force (as on a worker
    // racing the snapshot job), the preview still has the project's size.
    EditProject square = project;
    square.canvas.aspect = CanvasStyle::Aspect::square;
    auto item = std::dynamic_pointer_cast<const CompositionItem>(backend->buildPreview(square));
    ASSERT_TRUE(item && item->videoComposition());
    EXPECT_EQ(item->videoComposition()->renderWidth, 1080);
    EXPECT_EQ(item->videoComposition()->renderHeight, 1080);
}

// A preview shown smaller than the canvas is drawn at its size (2 px over
// where the canvas's rounding would not cover the picture), never larger
// than the canvas; canvas points keep meaning the same spot of the recording.
TEST_F(RenderBackendTest, APreviewShownSmallIsDrawnAtItsSizeWithCanvasPointsUnchanged) {
    struct Side {
        QSize pixels;
        int shortSide;
    };
    for (const Side& row : std::vector<Side>{
             {{1088, 612}, 612}, {{1087, 611}, 612}, {{1090, 612}, 614}, {{3000, 2000}, 1080}, {{1, 1}, 2}})
        EXPECT_EQ(backend->previewShortSide(row.pixels), row.shortSide) << row.pixels.width();

    project.canvas.padding = 0.1;
    backend->prepare(project);
    const QPointF point(500, 300);  // canvas pixels, origin bottom left
    const auto before = backend->sourcePoint(point, 0.5);
    ASSERT_TRUE(before);
    auto full = std::dynamic_pointer_cast<const CompositionItem>(backend->buildPreview(project));
    ASSERT_TRUE(full && full->videoComposition());
    EXPECT_EQ(full->videoComposition()->renderWidth, 1920);

    EXPECT_TRUE(backend->setPreviewPixels(QSize(1088, 612)));
    EXPECT_FALSE(backend->setPreviewPixels(QSize(1088, 612))) << "the same size again";
    // The session's canvas stays the canvas; the snapshot is drawn again small.
    EXPECT_EQ(backend->installSnapshot(project), QSize(1920, 1080));
    ASSERT_TRUE(spinUntil([&] { return backend->snapshot()->canvas == QSizeF(1088, 612); }, 10000));
    const auto after = backend->sourcePoint(point, 0.5);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->x(), before->x(), 2e-3);
    EXPECT_NEAR(after->y(), before->y(), 2e-3);

    // Built or resized, the item draws at the preview's size; one drawn so
    // already is kept as it is.
    auto small = std::dynamic_pointer_cast<const CompositionItem>(backend->buildPreview(project));
    ASSERT_TRUE(small && small->videoComposition());
    EXPECT_EQ(QSize(small->videoComposition()->renderWidth, small->videoComposition()->renderHeight), QSize(1088, 612));
    auto resized = std::dynamic_pointer_cast<const CompositionItem>(backend->resized(full, QSize(1920, 1080)));
    ASSERT_TRUE(resized && resized->videoComposition());
    EXPECT_EQ(QSize(resized->videoComposition()->renderWidth, resized->videoComposition()->renderHeight),
              QSize(1088, 612));
    EXPECT_EQ(backend->resized(resized, QSize(1920, 1080)), resized);

    // A picture larger than the canvas is drawn at the canvas.
    EXPECT_TRUE(backend->setPreviewPixels(QSize(2400, 1350)));
    EXPECT_EQ(backend->drawnShortSide(), 1080);
    auto large = std::dynamic_pointer_cast<const CompositionItem>(backend->resized(resized, QSize(1920, 1080)));
    EXPECT_EQ(large->videoComposition()->renderWidth, 1920);
}

TEST_F(RenderBackendTest, ASnapshotLandingAfterTheBackendIsGoneIsDropped) {
    bool called = false;
    backend->onSnapshotInstalled([&] { called = true; });
    EditProject changed = project;
    changed.canvas.padding = 0.3;
    backend->installSnapshot(changed);
    backend.reset();
    ASSERT_TRUE(test::workersIdle());
    EXPECT_FALSE(called);
}

// The export through the real pipeline, its file decoded again: which source
// frame each output frame shows, and where the sound plays.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 8 s at 30 fps; every frame shows its number, beeps mark four moments.
        ASSERT_TRUE(test::makeFrameNumberMovieWithBeeps(movie, 8, 30, {0.5, 4.0, 5.5, 7.0}));
        fs::create_directories(output.parent_path());
        project = EditProject::make(8);
        // The recording drawn 1:1 over the whole canvas, so the bars stay readable.
        project.canvas.aspect = CanvasStyle::Aspect::original;
        project.canvas.padding = 0;
        project.canvas.cornerRadius = 0;
        project.canvas.shadow = 0;
        project.canvas.backdrop = CanvasStyle::BackdropKind::solid;
    }

    void exportTo(const fs::path& recording, const EditProject& edit) {
        RenderBackend backend(recording, std::nullopt, QSizeF(320, 240), 8);
        backend.exportMovie({recording, edit, std::nullopt, {240, 30, EditorExport::Codec::h264, {}, {}}, output},
                            [](double) {});
    }

    void writeEarlierExport() { std::ofstream(output) << "an earlier export"; }
    std::string contents(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> exportsFolder() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(output.parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    test::TempDir dir;
    fs::path movie = dir / "Take.mp4";
    fs::path output = dir / "Exports" / "Take (edited).mp4";
    EditProject project;
};

// The first sample at or after `from` seconds louder than half the beep.
std::optional<double> beepAfter(const std::vector<float>& stereo, double from) {
    for (size_t i = size_t(std::max(0.0, from) * 48000) * 2; i < stereo.size(); i += 2)
        if (std::abs(stereo[i]) > 0.4f) return double(i) / 2 / 48000;
    return std::nullopt;
}

TEST_F(ExportTest, TheFileShowsTheSourceFramesOfACutAndTwoSpeedsWithTheSoundInStep) {
    // 0–2 s, cut to 3–5 s at double speed, 5–6 s at half speed, 6–8 s.
    project.cut(2, 3);
    project.split(4);
    project.split(5);
    ASSERT_EQ(project.segments.size(), 4u);
    project.setSpeed(2, project.segments[1].id);
    project.setSpeed(0.5, project.segments[2].id);
    ASSERT_DOUBLE_EQ(project.outputDuration(), 7);
    exportTo(movie, project);

    QProcess decode;
    decode.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(output.string()), "-f", "null", "-"});
    ASSERT_TRUE(decode.waitForFinished(600000));
    EXPECT_EQ(decode.exitCode(), 0);
    EXPECT_EQ(decode.readAllStandardError().trimmed().toStdString(), "");

    std::vector<int> shown;  // source frame number of each output frame
    auto video = TrackReader::firstOfKind(output, MediaTrack::Kind::video);
    while (auto frame = video.nextVideoFrame()) {
        ASSERT_EQ(frame->time, (MediaTime{int64_t(shown.size()), 30}));
        shown.push_back(test::frameNumberOf(*frame));
    }
    ASSERT_EQ(shown.size(), 210u);
    const struct {
        int outputFrame;  // at 30 fps
        int sourceFrame;
    } table[] = {
        {0, 0},     {30, 30},   {59, 59},   // as recorded
        {60, 90},   {75, 120},  {89, 148},  // after the cut, at double speed: every other frame
        {90, 150},  {91, 150},  {92, 151},  {105, 157}, {149, 179},  // half speed: each frame twice
        {150, 180}, {180, 210}, {209, 239},                          // as recorded to the end
    };
    for (const auto& row : table) EXPECT_EQ(shown[size_t(row.outputFrame)], row.sourceFrame) << row.outputFrame;

    std::vector<float> sound;
    auto audio = TrackReader::firstOfKind(output, MediaTrack::Kind::audio);
    while (auto buffer = audio.nextAudio()) {
        // Placed by its own time, so a gap or an overlap would move the beeps.
        const auto at = size_t(std::max<int64_t>(0, buffer->time.convertScale(48000).value)) * 2;
        sound.resize(std::max(sound.size(), at + buffer->samples.size()));
        std::copy(buffer->samples.begin(), buffer->samples.end(), sound.begin() + long(at));
    }
    EXPECT_NEAR(double(sound.size()) / 2 / 48000, 7, 0.05);
    // Each beep plays where the picture of its moment shows: from its first
    // sample at normal speed (the start and the end), by its centre where the
    // pitch-keeping stretch spreads its edges.
    const struct {
        int sourceFrame;
        double speed;
    } beeps[] = {{15, 1}, {120, 2}, {165, 0.5}, {210, 1}};
    for (const auto& b : beeps) {
        SCOPED_TRACE(b.sourceFrame);
        auto at = std::find_if(shown.begin(), shown.end(), [&](int n) { return n >= b.sourceFrame; });
        ASSERT_NE(at, shown.end());
        const double picture = double(at - shown.begin()) / 30;
        double weight = 0, centre = 0;
        for (size_t i = size_t((picture - 0.2) * 48000); i < size_t((picture + 0.3) * 48000) && 2 * i < sound.size();
             ++i) {
            const double energy = double(sound[2 * i]) * sound[2 * i];
            weight += energy;
            centre += energy * double(i) / 48000;
        }
        ASSERT_GT(weight, 0);
        EXPECT_NEAR(centre / weight, picture + 0.02 / b.speed, 1.0 / 30);
        if (b.speed == 1) {
            auto beep = beepAfter(sound, picture - 0.2);
            ASSERT_TRUE(beep);
            EXPECT_NEAR(*beep, picture, 1.0 / 30);
        }
    }
}

TEST_F(ExportTest, ASourceCutShortFailsNamingItAndTheEarlierExportStays) {
    // The index at the front, as in a finished recording; then only half the file.
    const fs::path whole = dir / "Whole.mp4", cut = dir / "Cut.mp4";
    ASSERT_EQ(test::runCommand("ffmpeg -v error -i '" + movie.string() + "' -c copy -movflags +faststart '" +
                               whole.string() + "'"),
              0);
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    writeEarlierExport();
    try {
        exportTo(cut, EditProject::make(8));
        FAIL() << "a movie cut short exported as a success";
    } catch (const MovieEndedEarly& e) {
        EXPECT_GT(e.stoppedAt().seconds(), 1);
        EXPECT_LT(e.stoppedAt().seconds(), 7);
        EXPECT_TRUE(std::regex_match(
            e.what(),
            std::regex(R"(The movie "Cut\.mp4" couldn't be read past 0:0\d\.\d: the file is damaged or incomplete\.)")))
            << e.what();
    }
    EXPECT_EQ(contents(output), "an earlier export");
    EXPECT_EQ(exportsFolder(), std::vector<std::string>{"Take (edited).mp4"}) << "a work file was left behind";
}

// The bodies of a movie file's top-level boxes of one type ("mdat": the
// sound).
std::vector<std::pair<size_t, size_t>> boxes(const std::string& bytes, const std::string& type) {
    std::vector<std::pair<size_t, size_t>> found;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        auto byte = [&](size_t i) { return size_t(static_cast<unsigned char>(bytes[at + i])); };
        const size_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        if (size < 8) break;
        if (bytes.compare(at + 4, 4, type) == 0) found.emplace_back(at + 8, std::min(at + size, bytes.size()));
        at += size;
    }
    return found;
}

// Seconds of sound that decode from a file, or nothing when it doesn't open.
std::optional<double> decodedSeconds(const fs::path& file) {
    try {
        auto reader = TrackReader::firstOfKind(file, MediaTrack::Kind::audio);
        int64_t frames = 0;
        while (auto buffer = reader.nextAudio()) frames += buffer->frameCount();
        if (reader.endedEarly()) return std::nullopt;
        return double(frames) / 48000;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A cached voice whose bytes were damaged while its size stayed what its note
// says: the export still succeeds with the voice made again, and never fails
// naming the cache file.
TEST_F(ExportTest, ADamagedCachedVoiceOfTheRightSizeIsMadeAgain) {
    project.voice.enhance = true;
    fs::create_directories(ProjectFiles::folder(movie));
    exportTo(movie, project);
    const fs::path voice = VoiceCache::voiceFile(movie, project.voice);
    ASSERT_TRUE(fs::exists(voice));
    const uintmax_t size = fs::file_size(voice);

    const struct {
        const char* damage;
        std::string box;  // every byte when empty
        bool sameTime;    // as disk damage leaves it: the file looks unchanged
    } rows[] = {
        {"the sound garbled, its index whole", "mdat", false},
        {"every byte garbled, with the time it had", "", true},
    };
    std::mt19937 random(7);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.damage);
        ASSERT_TRUE(decodedSeconds(voice));
        const auto written = fs::last_write_time(voice);
        std::string bytes = contents(voice);
        const auto ranges =
            row.box.empty() ? std::vector<std::pair<size_t, size_t>>{{0, bytes.size()}} : boxes(bytes, row.box);
        ASSERT_FALSE(ranges.empty()) << "nothing to damage found";
        for (const auto& [from, to] : ranges)
            for (size_t i = from; i < to; ++i) bytes[i] = char(random());
        std::ofstream(voice, std::ios::binary | std::ios::trunc) << bytes;
        if (row.sameTime) fs::last_write_time(voice, written);
        ASSERT_EQ(fs::file_size(voice), size);

        try {
            exportTo(movie, project);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the export failed: " << e.what();
            EXPECT_EQ(std::string(e.what()).find("voice-"), std::string::npos) << "the cache file was named";
        }
        const auto seconds = decodedSeconds(voice);
        EXPECT_TRUE(seconds && std::abs(*seconds - 8) < 0.1) << "the damaged voice is still in place";
        const auto exported = decodedSeconds(output);
        EXPECT_TRUE(exported && std::abs(*exported - 8) < 0.1);
    }
}

TEST_F(ExportTest, AnEditThatShowsNothingIsRefusedBeforeEncoding) {
    writeEarlierExport();
    project.segments = {{"A", 9, 12, 1}, {"B", -5, -1, 2}};  // past the picture's end, before its start
    try {
        exportTo(movie, project);
        FAIL() << "an empty edit exported";
    } catch (const EditorExport::NothingToExport& e) {
        EXPECT_STREQ(e.what(), "Nothing to export: the edit is empty");
    }
    EXPECT_EQ(contents(output), "an earlier export");
    EXPECT_EQ(exportsFolder(), std::vector<std::string>{"Take (edited).mp4"});
}

}  // namespace
}  // namespace kivo
