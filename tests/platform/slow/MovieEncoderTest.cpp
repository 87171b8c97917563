// The encode loop shared by exports and upload copies, over made-up and real sources.
#include "platform/media/MovieEncoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "MediaFixtures.h"
#include "doubles/Ffmpeg.h"
#include "doubles/TempDir.h"
#include "platform/RecorderError.h"
#include "platform/media/MovieEndedEarly.h"
#include "platform/media/MovieSource.h"
#include "platform/media/TrackReader.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Solid frames of frameColour(i) at 30 fps and a tone; throws or stops where told.
class MadeUpSource : public MovieEncoder::Source {
public:
    // Sets the length of both streams: 30 pictures at 30 fps and 30 sound buffers make the one
    // second that the tests pass to jobFor as MediaTime{1, 1}.
    int frames = 30;
    int failVideoAt = -1;  // the frame whose pull throws `error`
    // Makes pumpAudio throw `error` at its fourth buffer, after 3 × 1600 samples, or 0.1 s of
    // sound.
    bool failAudio = false;
    // Must be set before failVideoAt or failAudio takes effect, since rethrowing a null
    // exception_ptr is undefined.
    std::exception_ptr error;
    // Called with the picture's index before that picture is made, on whichever thread pulls it.
    std::function<void(int)> onFrame;

    bool hasAudio() const override { return true; }
    std::optional<VideoFrame> nextVideoFrame() override {
        // A cancelled source looks like one that has run out: the caller gets an empty optional,
        // not an exception.
        if (cancelled_ || next_ >= frames) return std::nullopt;
        if (next_ == failVideoAt) std::rethrow_exception(error);
        if (onFrame) onFrame(next_);
        VideoFrame frame = test::solidFrame(64, 48, test::frameColour(next_), MediaTime{next_, 30});
        ++next_;
        return frame;
    }
    // Sound is pushed while pictures are pulled: this one call delivers the whole track through
    // `append`, and returns early once `append` answers false or the source is cancelled.
    void pumpAudio(const std::function<bool(AudioBuffer)>& append) override {
        for (int i = 0; i < frames && !cancelled_; ++i) {
            if (failAudio && i == 3) std::rethrow_exception(error);
            // One buffer per picture: 1600 samples in 1/30 s is 48000 a second. Buffer 3 starts at
            // sample 4800 and is stamped 3/30 s, so the tone's phase runs on across buffers.
            if (!append(test::tone(440, int64_t(i) * 1600, 1600, MediaTime{i, 30}))) return;
        }
    }
    void cancel() override { cancelled_ = true; }

private:
    // Atomic so that cancel() can come from another thread while a picture or sound loop is
    // running. `next_` has no such protection: only nextVideoFrame touches it, so pictures must be
    // pulled by one thread at a time.
    std::atomic<bool> cancelled_{false};
    int next_ = 0;
};

// A file that can't be opened reads as empty text, so comparing with "earlier" also fails when the
// file is gone.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because directory order is unspecified. Hidden files are listed too, so a leftover work
// file shows up whatever its name.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Leaves `progress` and `stop` at their defaults; tests that need them set them before handing the
// job over.
MovieEncoder::Job jobFor(const fs::path& url, int width, int height, MediaTime duration) {
    MovieEncoder::Job job;
    job.settings.url = url;
    job.settings.layout = MovieWriter::Layout::fastStart;
    job.settings.width = width;
    job.settings.height = height;
    job.settings.audioTracks = {""};
    job.duration = duration;
    return job;
}

class MovieEncoderTest : public ::testing::Test {
protected:
    // Declared before `out`, whose initialiser uses it. Each test gets a fresh folder, as gtest
    // builds a new fixture object per test.
    test::TempDir dir;
    fs::path out = dir / "out.mp4";
};

TEST_F(MovieEncoderTest, ReplacesAnEarlierFileOnlyOnceCompleteAndReportsProgressUpToOne) {
    std::ofstream(out) << "earlier";
    MadeUpSource source;
    std::vector<double> progress;
    bool earlierKeptWhileWriting = true;
    // Looks at the file on each picture pulled; the && makes a single mismatch stick until the
    // check after the encode.
    source.onFrame = [&](int) { earlierKeptWhileWriting = earlierKeptWhileWriting && contents(out) == "earlier"; };
    auto job = jobFor(out, 64, 48, MediaTime{1, 1});
    job.progress = [&](double f) { progress.push_back(f); };
    MovieEncoder::encode(source, std::move(job));

    EXPECT_TRUE(earlierKeptWhileWriting);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.mp4"});
    const MediaAsset asset = MediaAsset::open(out);
    EXPECT_NEAR(asset.duration().seconds(), 1.0, 0.05);
    EXPECT_EQ(asset.tracks(MediaTrack::Kind::audio).size(), 1u);
    // One report for each of the 30 pictures and a last one of exactly 1.0. The earlier ones stop
    // at 0.99, so 1.0 is seen only at completion.
    ASSERT_EQ(progress.size(), 31u);
    EXPECT_EQ(progress.back(), 1.0);
    for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_LE(progress[i], 0.99);
}

// Every way an encode ends early leaves the earlier file as it was and no
// work file, and says why in the words its kind calls for.
TEST_F(MovieEncoderTest, AFailedOrStoppedEncodeLeavesTheEarlierFileAndNoWorkFile) {
    enum class Ends { pictureUnreadable, movieCutShort, soundUnreadable, stopped };
    struct Case {
        Ends ends;
        std::string what;
    };
    // A damaged sample is reported with the writer's prefix, whether picture or sound, while a
    // movie cut short keeps its own message unchanged.
    const Case cases[] = {
        {Ends::pictureUnreadable, "The video file couldn't be written: a sample was damaged"},
        {Ends::movieCutShort, MovieEndedEarly("take.mov", MediaTime{1, 6}).what()},
        {Ends::soundUnreadable, "The video file couldn't be written: a sample was damaged"},
        {Ends::stopped, "The render was cancelled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.ends));
        std::ofstream(out) << "earlier";
        MadeUpSource source;
        std::stop_source stop;
        source.error = std::make_exception_ptr(MediaError("a sample was damaged"));
        // Pictures 0 to 4 are delivered before the throw. They end at 5/30 s, which is the 1/6 s
        // given to MovieEndedEarly in the cut-short case.
        if (c.ends == Ends::pictureUnreadable) source.failVideoAt = 5;
        if (c.ends == Ends::soundUnreadable) source.failAudio = true;
        if (c.ends == Ends::movieCutShort) {
            source.failVideoAt = 5;
            source.error = std::make_exception_ptr(MovieEndedEarly("take.mov", MediaTime{1, 6}));
        }
        if (c.ends == Ends::stopped)
            source.onFrame = [&](int i) {
                // Picture 5 is still returned after this request; the source itself doesn't stop,
                // so the encode has to notice the token.
                if (i == 5) stop.request_stop();
            };
        auto job = jobFor(out, 64, 48, MediaTime{1, 1});
        job.stop = stop.get_token();
        try {
            MovieEncoder::encode(source, std::move(job));
            ADD_FAILURE() << "the encode succeeded";
        } catch (const MovieEndedEarly& e) {
            // Each handler checks which case it is in, so the right words under the wrong
            // exception type still fail.
            EXPECT_EQ(c.ends, Ends::movieCutShort);
            EXPECT_EQ(e.what(), c.what);
        } catch (const EncodeCancelled& e) {
            EXPECT_EQ(c.ends, Ends::stopped);
            EXPECT_EQ(e.what(), c.what);
        } catch (const RecorderError& e) {
            EXPECT_TRUE(c.ends == Ends::pictureUnreadable || c.ends == Ends::soundUnreadable);
            EXPECT_EQ(e.what(), c.what);
        }
        EXPECT_EQ(contents(out), "earlier");
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.mp4"});
    }
}

// A movie's 4:2:0 pictures go to the writer as decoded, only scaled: the
// copy shows the same colours in the same places, whether the size changes
// or stays (then the writer converts in bands side by side).
TEST_F(MovieEncoderTest, AMovieCopiedAsDecodedKeepsItsColoursAndFrames) {
    const fs::path movie = dir / "take.mov";
    test::FixtureShape shape;
    shape.frames = 24;
    shape.audioTracks = {"system", "mic"};
    test::writeFixture(movie, shape);
    for (QSize size : {QSize(320, 240), QSize(160, 120)}) {
        SCOPED_TRACE(size.width());
        {
            // Guards the test's premise: if the fixture decoded to BGRA, the checks below would
            // pass without trying the 4:2:0 path.
            auto probe = TrackReader::firstOfKind(movie, MediaTrack::Kind::video);
            probe.setYuvAllowed(true);
            ASSERT_EQ(probe.nextVideoFrame()->format, VideoFrame::Format::yuv420) << "the copy would not be as decoded";
        }
        // Made anew for each size, since an encode uses up the source's pictures.
        MovieSource source(movie);
        EXPECT_TRUE(source.hasAudio());
        MovieEncoder::encode(source, jobFor(out, size.width(), size.height(), source.duration()));

        // YUV isn't allowed on this reader, so it hands out BGRA, which the pixel arithmetic below
        // relies on.
        auto copy = TrackReader::firstOfKind(out, MediaTrack::Kind::video);
        int index = 0;
        while (auto frame = copy.nextVideoFrame()) {
            ASSERT_EQ(frame->format, VideoFrame::Format::bgra);
            EXPECT_EQ(frame->width, size.width());
            EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(index))) << index;
            // The grey outside the block, bottom right: the last band's rows and chroma.
            const uint8_t* p = frame->row(frame->height * 7 / 8) + 4 * (frame->width * 7 / 8);
            // BGRA bytes are picked in reverse to give RGB. At 320x240 this is the pixel at column
            // 280, row 210.
            EXPECT_TRUE(test::near({p[2], p[1], p[0]}, {128, 128, 128})) << index;
            ++index;
        }
        EXPECT_EQ(index, shape.frames);
    }
}

// Only pictures that read as BT.709 limited-range 4:2:0 pass as decoded;
// the others are converted to BGRA as before.
TEST_F(MovieEncoderTest, OnlyPlainBt709PicturesPassAsDecoded) {
    struct Case {
        const char* name;
        QStringList args;
        VideoFrame::Format format;
    };
    // The untagged pair differs only in size: 1280x720 passes as decoded and 640x480 doesn't,
    // until the bt709 tag settles its matrix.
    const Case cases[] = {
        {"hd-untagged", {"-vf", "format=yuv420p"}, VideoFrame::Format::yuv420},
        {"sd-untagged", {"-vf", "scale=640:480,format=yuv420p"}, VideoFrame::Format::bgra},
        {"sd-709", {"-vf", "scale=640:480,format=yuv420p", "-colorspace", "bt709"}, VideoFrame::Format::yuv420},
        {"full-range", {"-vf", "format=yuvj420p"}, VideoFrame::Format::bgra},
        {"444", {"-vf", "format=yuv444p"}, VideoFrame::Format::bgra},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = dir / (std::string(c.name) + ".mp4");
        QStringList args = {"-f", "lavfi", "-i", "color=c=0xE61E1E:size=1280x720:rate=10:duration=0.5"};
        // The case's options come after the input and before the output name, so ffmpeg applies
        // them to the output file.
        args << c.args << "-c:v"
             << "libx264" << QString::fromStdString(movie.string());
        ASSERT_EQ(test::runFfmpeg(args), "");
        auto reader = TrackReader::firstOfKind(movie, MediaTrack::Kind::video);
        reader.setYuvAllowed(true);
        auto frame = reader.nextVideoFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->format, c.format);
        MovieSource source(movie);
        // The 640x480 cases change shape here, which doesn't matter: the picture is one solid
        // colour and only its centre is compared.
        MovieEncoder::encode(source, jobFor(out, 320, 180, source.duration()));
        // A saturated colour: read with the other matrix, it is off by about 20 in red and green.
        auto original = TrackReader::firstOfKind(movie, MediaTrack::Kind::video).nextVideoFrame();
        auto copied = TrackReader::firstOfKind(out, MediaTrack::Kind::video).nextVideoFrame();
        ASSERT_TRUE(original && copied);
        const uint8_t* a = original->row(original->height / 2) + 4 * (original->width / 2);
        const uint8_t* b = copied->row(copied->height / 2) + 4 * (copied->width / 2);
        // A tolerance of 8 leaves room for coding loss yet stays well below the shift of about 20
        // that a wrong matrix gives.
        EXPECT_TRUE(test::near({a[2], a[1], a[0]}, {b[2], b[1], b[0]}, 8))
            << int(a[2]) << "," << int(a[1]) << "," << int(a[0]) << " became " << int(b[2]) << "," << int(b[1]) << ","
            << int(b[0]);
    }
}

}  // namespace
}  // namespace kivo
