#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace kivo {

// Uncompressed 32-bit float audio in a Core Audio Format file ("caff", linear
// PCM, little-endian samples, interleaved when there is more than one
// channel): the work format of the voice clean-up and the level meter.
class PcmFileWriter {
public:
    // Creates or truncates the file. Throws FileError.
    PcmFileWriter(const std::filesystem::path& path, int sampleRate, int channels);
    ~PcmFileWriter();  // closes without reporting; call close() to know
    PcmFileWriter(const PcmFileWriter&) = delete;
    PcmFileWriter& operator=(const PcmFileWriter&) = delete;

    // Appends frames (count × channels values). Throws FileError.
    void append(const float* samples, int64_t frames);
    // Writes the data length into the header and closes. Throws FileError.
    void close();

    int64_t frames() const { return frames_; }

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    int channels_;
    int64_t frames_ = 0;
    int64_t dataSizeOffset_ = 0;
};

class PcmFileReader {
public:
    // Throws FileError for a missing file or one that is not float PCM CAF.
    explicit PcmFileReader(const std::filesystem::path& path);
    ~PcmFileReader();
    PcmFileReader(const PcmFileReader&) = delete;
    PcmFileReader& operator=(const PcmFileReader&) = delete;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int64_t frames() const { return frames_; }

    // Up to maxFrames frames (interleaved) into `out`; 0 at the end. A short
    // or failed read ends the file early (no throw).
    int64_t read(std::vector<float>& out, int64_t maxFrames);

private:
    std::FILE* file_ = nullptr;
    int sampleRate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    int64_t left_ = 0;
};

}  // namespace kivo
