/*
 * Exercises the person segmenter from the outside: where it looks for its model, what mask it
 * makes of a known picture, and how it refuses files that are missing or damaged. The tests steer
 * the search through environment variables, which ScopedEnv sets and puts back, because
 * PersonSegmenter::make takes no path. Tests that need the real model skip themselves where it
 * isn't installed. Those that damage it must find the real file first and redirect the variable
 * afterwards, as the lookup follows the variable from then on.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "doubles/TempDir.h"
#include "platform/PersonSegmenter.h"

namespace kivo {
namespace {

// Sets an environment variable for as long as the object lives. The environment belongs to the
// whole process, so nested objects for one name must end in reverse order, as locals do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned. An
        // empty optional records that the variable wasn't set, which differs from set but empty.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

QImage portrait() {
    // An unreadable file gives a null image here, not an error.
    QImage image(QStringLiteral(KIVO_TEST_DATA_DIR "/astronaut.png"));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Mean mask value over a rectangle given in fractions of the picture.
double meanOver(const PersonMask& m, double x0, double y0, double x1, double y1) {
    double sum = 0;
    int n = 0;
    // Fractions are cut to whole pixels and the end is left out: 0.45 to 0.6 of 256 columns is 115
    // to 152. A rectangle without pixels gives 0 / 0, which is NaN and fails any comparison.
    for (int y = int(y0 * m.height); y < int(y1 * m.height); ++y)
        for (int x = int(x0 * m.width); x < int(x1 * m.width); ++x, ++n) sum += m.at(x, y);
    return sum / n;
}

TEST(TfliteSegmenter, FindsThePersonInThePortrait) {
    if (!PersonSegmenter::modelPath()) GTEST_SKIP() << "model not installed (deps/install.sh)";
    auto segmenter = PersonSegmenter::make();
    PersonMask mask = segmenter->segment(portrait());
    ASSERT_EQ(mask.width, 256);
    ASSERT_EQ(mask.height, 256);
    // Written as two comparisons that must both hold, so NaN fails too.
    for (float v : mask.values) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    // The astronaut's face and suit; the flag at the top left, the wall at
    // the top right and the dark stand at the lower right are background.
    EXPECT_GT(meanOver(mask, 0.45, 0.2, 0.6, 0.5), 0.7);
    EXPECT_GT(meanOver(mask, 0.4, 0.85, 0.7, 1.0), 0.8);
    EXPECT_LT(meanOver(mask, 0.0, 0.0, 0.1, 0.2), 0.2);
    EXPECT_LT(meanOver(mask, 0.9, 0.0, 1.0, 0.2), 0.2);
    EXPECT_LT(meanOver(mask, 0.92, 0.8, 1.0, 1.0), 0.2);
}

TEST(TfliteSegmenter, AnswersTheSameForTheSamePicture) {
    if (!PersonSegmenter::modelPath()) GTEST_SKIP() << "model not installed (deps/install.sh)";
    auto segmenter = PersonSegmenter::make();
    QImage picture = portrait();
    PersonMask first = segmenter->segment(picture);
    // Another picture of another size in between: anything the segmenter carried over from one run
    // to the next would show in the second mask.
    QImage other(64, 64, QImage::Format_ARGB32_Premultiplied);
    other.fill(Qt::black);
    segmenter->segment(other);
    EXPECT_EQ(segmenter->segment(picture), first);
}

TEST(TfliteSegmenter, TheModelIsFoundInTheDataFolderOfAnInstalledProgram) {
    // A path set here would decide the lookup before the data folder is tried.
    if (std::getenv("KIVO_SEGMENTATION_MODEL")) unsetenv("KIVO_SEGMENTATION_MODEL");
    test::TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", dir.path().string());
    const auto model = dir / "kivo" / "models" / "selfie_segmentation.tflite";
    std::filesystem::create_directories(model.parent_path());
    // The lookup goes by the file being there, so any content will do. The unnamed stream closes
    // at the end of the statement, before the lookup.
    std::ofstream(model) << "model";
    // Ahead of the source tree, where a build run from its checkout finds it.
    EXPECT_EQ(PersonSegmenter::modelPath(), std::optional<std::filesystem::path>(model));
}

TEST(TfliteSegmenter, MissingModelFailsWithASentenceNamingIt) {
    test::TempDir dir;
    ScopedEnv env("KIVO_SEGMENTATION_MODEL", (dir / "nothing.tflite").string());
    // A variable naming a missing file yields no path at all, rather than falling back on the
    // other places.
    EXPECT_FALSE(PersonSegmenter::modelPath());
    try {
        PersonSegmenter::make();
        FAIL() << "no error";
    } catch (const SegmentationError& e) {
        // The message names the model by its usual file name, not by the path in the variable.
        EXPECT_NE(std::string(e.what()).find("selfie_segmentation.tflite"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
}

TEST(TfliteSegmenter, DamagedModelFailsWithoutCrashing) {
    test::TempDir dir;
    auto path = dir / "damaged.tflite";
    // Looked up before the loop points the variable at the damaged file.
    auto good = PersonSegmenter::modelPath();
    // The length is spelled out because the bytes contain zeros, where a plain C string would end.
    std::vector<std::string> contents{std::string("\x10\0\0\0TFL3", 8), std::string(64, '\xff')};
    if (good) {
        // The real file cut in half: offsets point past its end.
        FILE* f = std::fopen(good->c_str(), "rb");
        std::string bytes(249024, '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        contents.push_back(bytes.substr(0, bytes.size() / 2));
    }
    for (const auto& bytes : contents) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ScopedEnv env("KIVO_SEGMENTATION_MODEL", path.string());
        EXPECT_THROW(PersonSegmenter::make(), SegmentationError);
    }
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

TEST(TfliteSegmenter, CorruptedBytesNeverCrash) {
    auto good = PersonSegmenter::modelPath();
    if (!good) GTEST_SKIP() << "model not installed (deps/install.sh)";
    std::string bytes;
    {
        FILE* f = std::fopen(good->c_str(), "rb");
        bytes.resize(300000);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    test::TempDir dir;
    auto path = dir / "mutated.tflite";
    ScopedEnv env("KIVO_SEGMENTATION_MODEL", path.string());
    QImage picture(32, 32, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::gray);
    // Damage the structure, not the weights: the first 16 KiB hold the
    // tables and offsets; the last part holds the operator list.
    unsigned seed = 7;
    int ran = 0, refused = 0;
    for (int round = 0; round < 150; ++round) {
        std::string mutated = bytes;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Odd rounds hit the first 16384 bytes, even rounds the last 16384, counted back from
            // the end. This needs a file at least that long. The place comes from bits 8 to 21 of
            // the seed and the new byte from bits 24 to 31, so they share none.
            size_t where = round % 2 ? (seed >> 8) % 16384 : mutated.size() - 1 - (seed >> 8) % 16384;
            mutated[where] = char(seed >> 24);
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(mutated.data(), 1, mutated.size(), f);
        std::fclose(f);
        try {
            // Loading and running both count: damage that passes the loading must still not crash
            // the run. An exception of another type isn't caught and fails the test.
            PersonSegmenter::make()->segment(picture);
            ++ran;
        } catch (const SegmentationError&) {
            ++refused;
        }
    }
    // Some damage goes unnoticed (a changed weight), some is refused.
    EXPECT_GT(refused, 0);
    // Were every file refused at loading, no damaged model would ever have been run.
    EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace kivo
