/*
 * Writes sample files into a temporary folder and reads them back, whole, with an unknown data
 * length, and cut short or absent. The damaged files are made by patching the bytes of ones the
 * writer produced, so those tests depend on its exact header layout.
 */
#include "platform/PcmFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "doubles/TempDir.h"
#include "platform/AtomicFile.h"

using namespace kivo;

TEST(PcmFile, WritesAndReadsBackEveryFrame) {
    test::TempDir dir;
    for (int channels : {1, 2}) {
        auto path = dir / ("x" + std::to_string(channels) + ".caf");
        std::vector<float> frames(size_t(10007 * channels));
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = float(i % 1000) / 1000.0f - 0.5f;
        PcmFileWriter out(path, 48000, channels);
        out.append(frames.data(), 3);
        // Counts are in frames but the pointer moves in samples, so the 3 frames already written
        // are skipped as 3 * channels floats.
        out.append(frames.data() + 3 * channels, 10004);
        out.close();
        EXPECT_EQ(out.frames(), 10007);

        PcmFileReader in(path);
        EXPECT_EQ(in.sampleRate(), 48000);
        EXPECT_EQ(in.channels(), channels);
        EXPECT_EQ(in.frames(), 10007);
        // 10007 is no multiple of 4096, so the last read is a partial one.
        std::vector<float> all, part;
        while (in.read(part, 4096) > 0) all.insert(all.end(), part.begin(), part.end());
        EXPECT_EQ(all, frames);
    }
}

TEST(PcmFile, AnUnfinishedFileReadsToItsEnd) {
    test::TempDir dir;
    auto path = dir / "cut.caf";
    {
        // The block ends the writer's life before the file is read.
        PcmFileWriter out(path, 48000, 1);
        std::vector<float> frames(100, 0.25f);
        out.append(frames.data(), 100);
    }
    // A writer killed before closing leaves the data length unknown (all ones).
    auto bytes = *AtomicFile::read(path);
    // File header, description chunk's header and body, then the data chunk's type: the length
    // starts at byte 56.
    const size_t sizeField = 8 + 12 + 32 + 4;
    ASSERT_EQ(bytes.substr(sizeField - 4, 4), "data");
    bytes.replace(sizeField, 8, std::string(8, char(0xFF)));
    AtomicFile::write(dir / "killed.caf", bytes);
    PcmFileReader in(dir / "killed.caf");
    std::vector<float> got;
    EXPECT_EQ(in.read(got, 1000), 100);
    EXPECT_EQ(got, std::vector<float>(100, 0.25f));
}

TEST(PcmFile, RefusesWhatItCannotRead) {
    test::TempDir dir;
    std::ofstream(dir / "text.caf") << "hello, this is not audio at all";
    EXPECT_THROW(PcmFileReader(dir / "text.caf"), FileError);
    EXPECT_THROW(PcmFileReader(dir / "missing.caf"), FileError);
    EXPECT_THROW(PcmFileWriter(dir / "no" / "folder.caf", 48000, 1), FileError);
    // A CAF header without its data chunk.
    {
        PcmFileWriter out(dir / "ok.caf", 48000, 1);
        out.close();
    }
    auto bytes = *AtomicFile::read(dir / "ok.caf");
    // 30 bytes end 10 bytes into the description's 32-byte body.
    AtomicFile::write(dir / "short.caf", bytes.substr(0, 30));
    EXPECT_THROW(PcmFileReader(dir / "short.caf"), FileError);
}
