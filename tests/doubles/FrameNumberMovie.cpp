/*
 * Writes each frame's number into its picture as black and white bars and reads it back from a
 * decoded frame. Both movie makers share one ffmpeg command and differ only in sound. Eight bars
 * hold 0 to 255, so frame 256 reads as 0 again.
 */
#include "doubles/FrameNumberMovie.h"

#include "doubles/FakeDesktop.h"

namespace kivo::test {

std::string frameNumberPicture(double seconds, int fps, int width, int height, int bars) {
    const std::string frames = ":r=" + std::to_string(fps) + ":d=" + std::to_string(seconds) + ",format=gray,geq=lum=";
    if (width % bars == 0) {
        // One pixel a bar, widened without blending: the same pictures at a
        // small part of the cost of working out every pixel.
        return "color=c=black:s=" + std::to_string(bars) + "x2" + frames +
               "'if(bitand(N\\,pow(2\\,X))\\,255\\,0)',scale=" + std::to_string(width) + ":" + std::to_string(height) +
               ":flags=neighbor";
    }
    // Columns left over on the right count as a further bar: at width 330 with 8 bars of 41, the
    // last two show bit 8.
    return "color=c=black:s=" + std::to_string(width) + "x" + std::to_string(height) + frames +
           "'if(bitand(N\\,pow(2\\,floor(X/" + std::to_string(width / bars) + ")))\\,255\\,0)'";
}

namespace {

bool make(const std::filesystem::path& movie, double seconds, int fps, int width, int height,
          const std::string& sound) {
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i \"" +
                                frameNumberPicture(seconds, fps, width, height, 8) + "\" -f lavfi -i \"" + sound +
                                "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " + std::to_string(fps) +
                                " -c:a aac -shortest '" + movie.string() + "'";
    return runCommand(command) == 0;
}

}  // namespace

bool makeFrameNumberMovie(const std::filesystem::path& movie, double seconds, int fps, int width, int height) {
    return make(movie, seconds, fps, width, height, "sine=f=440:d=" + std::to_string(seconds));
}

bool makeFrameNumberMovieWithBeeps(const std::filesystem::path& movie, double seconds, int fps,
                                   const std::vector<double>& beeps, int width, int height) {
    // Starting from 0 keeps the expression valid without beeps. A beep at 1 s adds
    // between(t,1,1.04), which is 1 inside that span and 0 outside, and so switches the tone.
    std::string gate = "0";
    for (double at : beeps) gate += "+between(t\\," + std::to_string(at) + "\\," + std::to_string(at + 0.04) + ")";
    return make(movie, seconds, fps, width, height,
                "aevalsrc=0.8*sin(2*PI*1000*t)*(" + gate + "):s=48000:c=mono:d=" + std::to_string(seconds));
}

int frameNumberOf(const VideoFrame& frame) {
    if (!frame.isValid()) return -1;
    int n = 0;
    const int bar = frame.width / 8;
    const uint8_t* row = frame.row(frame.height / 2);
    for (int i = 0; i < 8; ++i) {
        // Samples the middle of each bar, x = 20, 60, 100 and so on at width 320, away from edges
        // blurred by compression. White bars 0 and 2 give 1 + 4 = 5.
        const uint8_t* p = row + 4 * (i * bar + bar / 2);
        if (p[1] > 128) n |= 1 << i;
    }
    return n;
}

}  // namespace kivo::test
