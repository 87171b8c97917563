#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QImage;

namespace kivo {

// The person's probability per pixel, 0 (background) to 1 (person), row 0 at
// the top; the segmenter's own resolution, stretched over the whole picture.
struct PersonMask {
    int width = 0;
    int height = 0;
    std::vector<float> values;  // width * height, row after row

    float at(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
    bool operator==(const PersonMask&) const = default;
};

// Segmentation could not run: model missing or damaged, or an unusable picture.
class SegmentationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Separates the person from the background of a picture. One thread at a
// time per instance; each call is independent of the previous ones.
class PersonSegmenter {
public:
    virtual ~PersonSegmenter() = default;

    // Throws SegmentationError.
    virtual PersonMask segment(const QImage& picture) = 0;

    // The segmenter on the installed model. Throws SegmentationError with a
    // sentence naming the missing file when the model is not there.
    static std::unique_ptr<PersonSegmenter> make();

    // Where the model is looked for, in order: $KIVO_SEGMENTATION_MODEL (alone
    // when set), the source tree's deps/models folder, the installed data
    // folders. The first existing file, or nothing.
    static std::optional<std::filesystem::path> modelPath();
};

}  // namespace kivo
