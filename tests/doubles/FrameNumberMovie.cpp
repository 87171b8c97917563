#include "doubles/FrameNumberMovie.h"

#include "doubles/FakeDesktop.h"

namespace kivo::test {

bool makeFrameNumberMovie(const std::filesystem::path& movie, double seconds, int fps, int width, int height) {
    const std::string bar = std::to_string(width / 8);
    const std::string picture = "color=c=black:s=" + std::to_string(width) + "x" + std::to_string(height) +
                                ":r=" + std::to_string(fps) + ":d=" + std::to_string(seconds) +
                                ",format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X/" + bar + ")))\\,255\\,0)'";
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i \"" + picture +
                                "\" -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
                                " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " + std::to_string(fps) +
                                " -c:a aac -shortest '" + movie.string() + "'";
    return runCommand(command) == 0;
}

int frameNumberOf(const VideoFrame& frame) {
    if (!frame.isValid()) return -1;
    int n = 0;
    const int bar = frame.width / 8;
    const uint8_t* row = frame.row(frame.height / 2);
    for (int i = 0; i < 8; ++i) {
        const uint8_t* p = row + 4 * (i * bar + bar / 2);
        if (p[1] > 128) n |= 1 << i;
    }
    return n;
}

}  // namespace kivo::test
