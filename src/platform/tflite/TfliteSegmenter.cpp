/*
 * Runs a person segmentation network over a picture and returns its output as a mask. The
 * constructor loads the model and takes the picture and mask sizes from its tensor shapes. Each
 * segment call scales the picture to the input size, fills the interpreter's input, invokes it and
 * copies the output. Calls share the one interpreter, so they must not overlap on the same object.
 */
#include "platform/tflite/TfliteSegmenter.h"

#include <QImage>

#include "platform/tflite/TfliteInterpreter.h"

namespace kivo::tflite {

TfliteSegmenter::TfliteSegmenter(const std::filesystem::path& model) {
    try {
        interpreter_ = std::make_unique<Interpreter>(Model::load(model));
    } catch (const std::exception& e) {
        throw SegmentationError("The person segmentation model " + model.string() + " can't be used: " + e.what());
    }
    // The four-dimension checks come before the sizes are read by index: height is entry 1, width
    // entry 2, channels entry 3.
    const auto& in = interpreter_->inputShape();
    const auto& out = interpreter_->outputShape();
    if (in.size() != 4 || in[3] != 3 || out.size() != 4 || out[3] != 1)
        throw SegmentationError("The person segmentation model " + model.string() +
                                " has an unexpected input or output shape.");
    inputHeight_ = in[1];
    inputWidth_ = in[2];
    outputHeight_ = out[1];
    outputWidth_ = out[2];
}

// Defined here because the header only declares Interpreter, and unique_ptr needs the complete
// type to delete it.
TfliteSegmenter::~TfliteSegmenter() = default;

PersonMask TfliteSegmenter::segment(const QImage& picture) {
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        throw SegmentationError("There is no picture to find a person in.");
    // The whole picture stretched to the network's square input.
    QImage small = picture.scaled(inputWidth_, inputHeight_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Read as 32-bit pixels where the picture has them: no converted copy
    // of every frame. Colours are taken without the premultiplied alpha.
    if (small.format() != QImage::Format_ARGB32_Premultiplied && small.format() != QImage::Format_RGB32)
        small = small.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    float* in = interpreter_->input();
    constexpr float scale = 1.0f / 255.0f;
    for (int y = 0; y < inputHeight_; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        // Rows are packed with no padding: at 256 pixels wide, row 1 starts at float 768.
        float* dst = in + size_t(y) * size_t(inputWidth_) * 3;
        for (int x = 0; x < inputWidth_; ++x) {
            const QRgb pixel = qAlpha(row[x]) == 255 ? row[x] : qUnpremultiply(row[x]);
            dst[x * 3] = float(qRed(pixel)) * scale;
            dst[x * 3 + 1] = float(qGreen(pixel)) * scale;
            dst[x * 3 + 2] = float(qBlue(pixel)) * scale;
        }
    }
    interpreter_->invoke();
    PersonMask mask;
    mask.width = outputWidth_;
    mask.height = outputHeight_;
    const float* out = interpreter_->output();
    // Copied out, so the mask doesn't depend on the interpreter's buffer after the call.
    mask.values.assign(out, out + size_t(outputWidth_) * size_t(outputHeight_));
    return mask;
}

}  // namespace kivo::tflite
