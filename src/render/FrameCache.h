#pragma once

#include <QImage>

#include <functional>
#include <string>

#include "render/LruCache.h"

namespace kivo {

// Pictures one snapshot derives once and every frame reuses: the backdrop
// with the content's drop shadow, per screen rectangle (a layout change
// passes through a few). Any thread.
class FrameCache {
public:
    QImage base(const std::string& key, const std::function<QImage()>& make) {
        if (auto hit = bases_.get(key)) return *hit;
        QImage image = make();
        if (!image.isNull()) bases_.put(key, image, std::size_t(image.sizeInBytes()));
        return image;
    }

private:
    // A few canvases: the steady layouts plus the latest frames of a blend.
    LruCache<QImage> bases_{6, std::size_t(200) << 20};
};

}  // namespace kivo
