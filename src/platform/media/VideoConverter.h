#pragma once

#include <memory>

#include "platform/VideoFrame.h"

struct AVFrame;

namespace kivo {

// Turns frames into pictures of the encoder's size and format (BT.709,
// limited range), in horizontal bands converted side by side: one on the
// calling queue, the others on queues "kivo.enc.band" of its own. A BGRA
// frame of the encoder's size bound for 4:2:0 is converted by hand
// (Yuv420Converter, 1 3 3 1 chroma rows: what swscale's bilinear path
// gives); a 4:2:0 frame of that size is lent to the picture as it is; others
// go through swscale, which scales bicubically when asked for sharp scaling
// (copies made off line) and bilinearly otherwise (a take, where time is
// short). One caller at a time (the writer's convert queue).
class VideoConverter {
public:
    // `format` is an AVPixelFormat; `bandThreads` extra queues (0: one band).
    VideoConverter(int width, int height, int format, bool bt709, int bandThreads, bool sharp = false);
    ~VideoConverter();  // joins the band queues
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // Fills `picture` (already of the encoder's size and format). A lent
    // frame's memory is held by the picture until the encoder lets go of it
    // or the picture is filled again. False when the frame's size can't be
    // converted.
    bool convert(const VideoFrame& frame, AVFrame* picture);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
