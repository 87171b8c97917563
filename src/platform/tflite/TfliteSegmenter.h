#pragma once

#include <filesystem>
#include <memory>

#include "platform/PersonSegmenter.h"

namespace kivo::tflite {

class Interpreter;

// The selfie segmentation network (256 x 256 RGB in 0...1, one probability
// channel out) on our own interpreter.
class TfliteSegmenter : public PersonSegmenter {
public:
    // Throws SegmentationError when the file can't be read or run.
    explicit TfliteSegmenter(const std::filesystem::path& model);
    ~TfliteSegmenter() override;

    PersonMask segment(const QImage& picture) override;

private:
    std::unique_ptr<Interpreter> interpreter_;
    int inputWidth_ = 0;
    int inputHeight_ = 0;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
};

}  // namespace kivo::tflite
