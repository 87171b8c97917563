#pragma once

#include <QImage>

#include <functional>
#include <string>

#include "render/LruCache.h"

namespace kivo {

// Pictures one snapshot derives once and every frame reuses: the backdrop
// with the content's drop shadow, per screen rectangle (a layout change
// passes through a few), and the camera picture made ready for its bubble or
// panel, per camera frame, size and look. Any thread.
class FrameCache {
public:
    QImage base(const std::string& key, const std::function<QImage()>& make) { return lookUp(bases_, key, make); }
    // The key must name the camera frame itself (its presentation time), not
    // where its pixels happen to live: frame buffers are pooled and reused.
    QImage camera(const std::string& key, const std::function<QImage()>& make) { return lookUp(cameras_, key, make); }

private:
    static QImage lookUp(LruCache<QImage>& cache, const std::string& key, const std::function<QImage()>& make) {
        if (auto hit = cache.get(key)) return *hit;
        QImage image = make();
        if (!image.isNull()) cache.put(key, image, std::size_t(image.sizeInBytes()));
        return image;
    }

    // A few canvases: the steady layouts plus the latest frames of a blend.
    LruCache<QImage> bases_{6, std::size_t(200) << 20};
    // The camera runs at a fraction of the output's rate, so the frames in
    // flight on the compositor threads share a handful of camera pictures.
    LruCache<QImage> cameras_{8, std::size_t(64) << 20};
};

}  // namespace kivo
