/*
 * Writes and reads 32-bit float audio as a chunked file: an 8-byte head, a "desc" chunk with the
 * format, then a "data" chunk with the raw samples. The writer's constructor puts down the whole
 * header, append() adds samples behind it, and close() goes back to fill in the data length. The
 * reader's constructor walks the chunks and stops at the first sample, so read() simply continues
 * from the file position while left_ counts down the frames. Header numbers are big-endian,
 * samples little-endian.
 */
#include "platform/PcmFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/Log.h"

namespace kivo {

namespace {

static_assert(std::endian::native == std::endian::little, "samples are stored little-endian as in memory");

constexpr uint32_t kFloatFlag = 1;
constexpr uint32_t kLittleEndianFlag = 2;

// Appends the lowest `bytes` bytes of value, highest first: 0x0102 over 4 bytes becomes 0, 0, 1,
// 2.
void putBig(std::vector<unsigned char>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint64_t getBig(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

std::string reason() {
    return std::strerror(errno);
}

}  // namespace

PcmFileWriter::PcmFileWriter(const std::filesystem::path& path, int sampleRate, int channels)
    : path_(path), channels_(channels) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw FileError("The audio file " + path.string() + " couldn't be created: " + reason());
    std::vector<unsigned char> header{'c', 'a', 'f', 'f', 0, 1, 0, 0};
    header.insert(header.end(), {'d', 'e', 's', 'c'});
    putBig(header, 32, 8);
    // The rate travels as the bit pattern of a double, so the integer helper can order its bytes;
    // the reader casts it back the same way.
    putBig(header, std::bit_cast<uint64_t>(double(sampleRate)), 8);
    header.insert(header.end(), {'l', 'p', 'c', 'm'});
    putBig(header, kFloatFlag | kLittleEndianFlag, 4);
    putBig(header, uint64_t(4 * channels), 4);  // bytes per packet
    putBig(header, 1, 4);                       // frames per packet
    putBig(header, uint64_t(channels), 4);
    putBig(header, 32, 4);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    // 56 here: 8 bytes of head, 12 of "desc" chunk header, 32 of description and the 4 letters of
    // "data". Samples start at 68, after the length and the edit count.
    dataSizeOffset_ = int64_t(header.size());
    putBig(header, ~uint64_t(0), 8);  // unknown until closed: still a valid file if we die
    putBig(header, 0, 4);             // edit count
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        // A constructor that throws gets no destructor call, so the file must be closed here.
        std::fclose(file_);
        file_ = nullptr;
        throw FileError("The audio file " + path.string() + " couldn't be written: " + reason());
    }
}

PcmFileWriter::~PcmFileWriter() {
    if (!file_) return;
    // An exception leaving a destructor would end the process, so a failed close is only logged.
    try {
        close();
    } catch (const FileError& error) {
        Log::error(error.what());
    }
}

void PcmFileWriter::append(const float* samples, int64_t frames) {
    if (!file_) throw FileError("The audio file " + path_.string() + " is already closed.");
    size_t count = size_t(frames) * size_t(channels_);
    if (std::fwrite(samples, sizeof(float), count, file_) != count)
        throw FileError("The audio file " + path_.string() + " couldn't be written: " + reason());
    // Counted only after a complete write, since close() computes the data length from frames_.
    frames_ += frames;
}

void PcmFileWriter::close() {
    if (!file_) return;
    std::FILE* file = file_;
    // Cleared before anything can fail: if this throws, the destructor finds null and doesn't
    // close the file twice.
    file_ = nullptr;
    std::vector<unsigned char> size;
    // The length includes the 4-byte edit count: 100 stereo frames give 4 + 100 * 2 * 4 = 804.
    putBig(size, uint64_t(4 + frames_ * channels_ * 4), 8);
    bool ok = std::fseek(file, long(dataSizeOffset_), SEEK_SET) == 0 &&
              std::fwrite(size.data(), 1, size.size(), file) == size.size();
    // fclose stands first so that it runs even after a failed seek or write. It also flushes
    // buffered samples, so its own failure counts.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) throw FileError("The audio file " + path_.string() + " couldn't be written: " + reason());
}

PcmFileReader::PcmFileReader(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw FileError("The audio file " + path.string() + " couldn't be opened: " + reason());
    // Closes the file and returns the error for the caller to throw; the destructor won't run for
    // a half-made reader.
    auto fail = [&](const std::string& why) {
        std::fclose(file_);
        file_ = nullptr;
        return FileError("The audio file " + path.string() + " can't be read: " + why);
    };
    unsigned char head[8];
    if (std::fread(head, 1, 8, file_) != 8 || std::memcmp(head, "caff", 4) != 0) throw fail("not a CAF file");
    bool described = false;
    while (true) {
        unsigned char chunk[12];
        if (std::fread(chunk, 1, 12, file_) != 12) throw fail("no audio data");
        // The writer's all-ones placeholder turns into -1 here, which the data branch takes as an
        // unknown length.
        auto size = int64_t(getBig(chunk + 4, 8));
        if (std::memcmp(chunk, "desc", 4) == 0) {
            unsigned char d[32];
            if (size != 32 || std::fread(d, 1, 32, file_) != 32) throw fail("a damaged description");
            double rate = std::bit_cast<double>(getBig(d, 8));
            uint32_t flags = uint32_t(getBig(d + 12, 4));
            channels_ = int(getBig(d + 24, 4));
            // The rate test is written as a negated range so that NaN fails it too. The channel
            // limits keep the frame size below from being zero.
            if (std::memcmp(d + 8, "lpcm", 4) != 0 || flags != (kFloatFlag | kLittleEndianFlag) ||
                getBig(d + 28, 4) != 32 || channels_ < 1 || channels_ > 16 || !(rate >= 1 && rate <= 1e6))
                throw fail("not 32-bit float samples");
            sampleRate_ = int(rate);
            described = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!described) throw fail("no description before the data");
            unsigned char edits[4];
            if (std::fread(edits, 1, 4, file_) != 4) throw fail("no audio data");
            int64_t bytes;
            if (size < 0) {  // written by a process that did not finish: up to the end of the file
                long here = std::ftell(file_);
                std::fseek(file_, 0, SEEK_END);
                bytes = std::ftell(file_) - here;
                std::fseek(file_, here, SEEK_SET);
            } else {
                bytes = size - 4;
            }
            // A trailing partial frame is dropped: 20 bytes of stereo are 20 / 8 = 2 frames. A
            // length below 4 counts as no frames.
            frames_ = left_ = std::max<int64_t>(bytes, 0) / (4 * channels_);
            return;
        } else {
            // Chunks of other kinds are skipped by their length.
            if (size < 0 || std::fseek(file_, long(size), SEEK_CUR) != 0) throw fail("a damaged chunk");
        }
    }
}

PcmFileReader::~PcmFileReader() {
    if (file_) std::fclose(file_);
}

int64_t PcmFileReader::read(std::vector<float>& out, int64_t maxFrames) {
    int64_t want = std::min(maxFrames, left_);
    out.resize(size_t(std::max<int64_t>(want, 0)) * size_t(channels_));
    if (want <= 0) return 0;
    // One element is a whole frame, so got counts complete frames and the second resize cuts off
    // the unread rest.
    size_t got = std::fread(out.data(), sizeof(float) * size_t(channels_), size_t(want), file_);
    out.resize(got * size_t(channels_));
    left_ = got < size_t(want) ? 0 : left_ - int64_t(got);
    return int64_t(got);
}

}  // namespace kivo
