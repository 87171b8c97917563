#pragma once

// Movies made at test time with our own writer: frames of distinct solid
// colours, so a decoded frame tells which one it is.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/MovieWriter.h"

namespace kivo::test {

struct Rgb {
    int r, g, b;
};

// Frame i's colour: far apart for neighbouring frames, repeating after 8.
inline Rgb frameColour(int i) {
    static const Rgb colours[] = {{230, 30, 30},  {30, 230, 30},  {30, 30, 230},   {230, 230, 30},
                                  {30, 230, 230}, {230, 30, 230}, {240, 240, 240}, {20, 20, 20}};
    return colours[i % 8];
}

// One BGRA row: `colour` over the first `coloured` pixels, grey after.
inline std::vector<uint8_t> pixelRow(int width, int coloured, Rgb colour) {
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        const bool lit = x < coloured;
        row[4 * size_t(x) + 0] = uint8_t(lit ? colour.b : 128);
        row[4 * size_t(x) + 1] = uint8_t(lit ? colour.g : 128);
        row[4 * size_t(x) + 2] = uint8_t(lit ? colour.r : 128);
        row[4 * size_t(x) + 3] = 255;
    }
    return row;
}

// A grey picture whose top-left quarter holds the colour: small enough a change
// from frame to frame that the encoder keeps its regular key frame interval.
// Rows are copied whole: a sanitized build draws pixel by pixel far slower
// than a live writer takes pictures.
inline VideoFrame codedFrame(int width, int height, Rgb colour, MediaTime time) {
    VideoFrame frame = VideoFrame::allocate(width, height);
    const std::vector<uint8_t> top = pixelRow(width, width / 2, colour), grey = pixelRow(width, 0, colour);
    for (int y = 0; y < height; ++y) std::memcpy(frame.row(y), (y < height / 2 ? top : grey).data(), top.size());
    frame.time = time;
    return frame;
}

inline VideoFrame solidFrame(int width, int height, Rgb colour, MediaTime time) {
    VideoFrame frame = VideoFrame::allocate(width, height);
    const std::vector<uint8_t> row = pixelRow(width, width, colour);
    for (int y = 0; y < height; ++y) std::memcpy(frame.row(y), row.data(), row.size());
    frame.time = time;
    return frame;
}

inline AudioBuffer tone(double hz, int64_t firstSample, int count, MediaTime time, float level = 0.3f) {
    AudioBuffer buffer;
    buffer.samples.resize(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        float v = level * float(std::sin(2 * M_PI * hz * double(firstSample + i) / 48000.0));
        buffer.samples[2 * size_t(i)] = v;
        buffer.samples[2 * size_t(i) + 1] = v;
    }
    buffer.time = time;
    return buffer;
}

struct FixtureShape {
    int width = 320;
    int height = 240;
    int frames = 120;
    int fps = 60;
    std::vector<std::string> audioTracks;
    double keyFrameSeconds = 2;
    MovieWriter::Layout layout = MovieWriter::Layout::fragmented;
    MediaTime sourceStart{1000, 1};  // source clock of the first frame (like a host clock)
};

// Writes frame i at sourceStart + i/fps with colour frameColour(i), and a 440 Hz
// tone on every audio track for the same span. Not real-time: nothing drops.
inline void writeFixture(const std::filesystem::path& url, const FixtureShape& shape) {
    MovieWriter::Settings settings;
    settings.url = url;
    settings.layout = shape.layout;
    settings.width = shape.width;
    settings.height = shape.height;
    settings.frameRateHint = shape.fps;
    settings.averageBitRate = 2'000'000;
    settings.maxKeyFrameIntervalSeconds = shape.keyFrameSeconds;
    settings.audioTracks = shape.audioTracks;
    settings.realTime = false;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(shape.sourceStart);
    const int chunk = 480;
    int64_t samples = int64_t(shape.frames) * 48000 / shape.fps;
    int64_t audioDone = 0;
    for (int i = 0; i < shape.frames; ++i) {
        MediaTime t = shape.sourceStart + MediaTime{i, shape.fps};
        writer.appendVideo(codedFrame(shape.width, shape.height, frameColour(i), t));
        int64_t audioUntil = int64_t(i + 1) * 48000 / shape.fps;
        while (audioDone < std::min(audioUntil, samples)) {
            int count = int(std::min<int64_t>(chunk, samples - audioDone));
            for (size_t track = 0; track < shape.audioTracks.size(); ++track)
                writer.appendAudio(int(track), tone(440 * double(track + 1), audioDone, count,
                                                    shape.sourceStart + MediaTime{audioDone, 48000}));
            audioDone += count;
        }
    }
    writer.finish(shape.sourceStart + MediaTime{shape.frames, shape.fps}).get();
}

// A movie stored 320×180 and shown a quarter turn clockwise (180×320): 15
// frames at 30 per second (half a second), each with the coded block in
// frameColour(2) at the stored top left, no sound.
inline void writePortrait(const std::filesystem::path& url) {
    MovieWriter::Settings settings;
    settings.url = url;
    settings.width = 320;
    settings.height = 180;
    settings.rotationDegrees = 90;
    settings.realTime = false;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    for (int i = 0; i < 15; ++i) writer.appendVideo(codedFrame(320, 180, frameColour(2), MediaTime{i, 30}));
    writer.finish().get();
}

}  // namespace kivo::test

namespace kivo::test {

// The colour at the centre of the coded block (top-left quarter) of a BGRA frame.
inline Rgb blockColour(const VideoFrame& frame) {
    const uint8_t* p = frame.row(frame.height / 4) + 4 * (frame.width / 4);
    return {p[2], p[1], p[0]};
}

inline bool near(Rgb a, Rgb b, int slack = 16) {
    return std::abs(a.r - b.r) <= slack && std::abs(a.g - b.g) <= slack && std::abs(a.b - b.b) <= slack;
}

// The first `fraction` of a movie's bytes: with the index at the front, a
// movie cut short whose index still lists every sample.
inline void copyCutShort(const std::filesystem::path& from, const std::filesystem::path& to, double fraction) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(to, uintmax_t(double(std::filesystem::file_size(from)) * fraction));
}

}  // namespace kivo::test

#include <QCoro/QCoroTask>
#include <exception>

namespace kivo::test {

// The exception a task ends with, or null. QCoro::waitFor itself never
// returns when the awaited task throws, so tests of failures await through this.
template <class T>
std::exception_ptr errorOf(QCoro::Task<T> task) {
    auto catching = [](QCoro::Task<T> inner, std::exception_ptr* error) -> QCoro::Task<bool> {
        try {
            co_await std::move(inner);
        } catch (...) {
            *error = std::current_exception();
        }
        co_return true;
    };
    std::exception_ptr error;
    QCoro::waitFor(catching(std::move(task), &error));
    return error;
}

template <class E>
bool isError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace kivo::test
