#include "platform/media/MediaAsset.h"

#include <gtest/gtest.h>

#include <fstream>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/media/Remuxer.h"

namespace kivo {
namespace {

TEST(MediaAsset, MissingOrDamagedFileGivesASentenceNamingIt) {
    test::TempDir dir;
    std::ofstream(dir / "junk.mov") << "this is not a movie";
    struct Case {
        std::string file;
        std::string expected;
    };
    for (const Case& c :
         {Case{"missing.mov", "The movie \"missing.mov\" couldn't be opened: No such file or directory."},
          Case{"junk.mov", "The movie \"junk.mov\" couldn't be opened: "}}) {
        try {
            MediaAsset::open(dir / c.file);
            ADD_FAILURE() << c.file << " opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, c.expected.size()), c.expected);
        }
    }
}

TEST(MediaAsset, QuarterTurnFromTheDisplayMatrixSurvivesWritingAndCopying) {
    test::TempDir dir;
    MovieWriter::Settings settings;
    settings.url = dir / "portrait.mov";
    settings.width = 320;
    settings.height = 180;
    settings.rotationDegrees = 90;
    settings.realTime = false;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    for (int i = 0; i < 15; ++i) writer.appendVideo(test::codedFrame(320, 180, test::frameColour(i), MediaTime{i, 30}));
    writer.finish().get();
    Remuxer::remux(dir / "portrait.mov", dir / "portrait.mp4");

    for (const char* name : {"portrait.mov", "portrait.mp4"}) {
        SCOPED_TRACE(name);
        MediaAsset asset = MediaAsset::open(dir / name);
        auto video = asset.firstTrack(MediaTrack::Kind::video);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 180);
        EXPECT_EQ(video->rotationDegrees, 90);
        EXPECT_EQ(video->displayWidth(), 180);
        EXPECT_EQ(video->displayHeight(), 320);
        EXPECT_TRUE(asset.tracks(MediaTrack::Kind::audio).empty());
        EXPECT_NEAR(asset.duration().seconds(), 0.5, 0.001);
    }
}

}  // namespace
}  // namespace kivo
