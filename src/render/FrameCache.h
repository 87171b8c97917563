#pragma once

#include <QImage>

#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "render/LruCache.h"

namespace kivo {

// Pictures one snapshot derives once and every frame reuses: the backdrop
// with the content's drop shadow, per screen rectangle (a layout change
// passes through a few), and the camera picture made ready for its bubble or
// panel, per camera frame, size and look. Any thread.
class FrameCache {
public:
    QImage base(const std::string& key, const std::function<QImage()>& make) {
        if (auto hit = bases_.get(key)) return *hit;
        QImage image = make();
        if (!image.isNull()) bases_.put(key, image, std::size_t(image.sizeInBytes()));
        return image;
    }

    // The key must name the camera frame itself (its presentation time), not
    // where its pixels happen to live: frame buffers are pooled and reused.
    // Two compositor threads usually want the same picture at once (their
    // output frames show the same camera frame): the second waits for the
    // first's instead of making it again.
    QImage camera(const std::string& key, const std::function<QImage()>& make) {
        std::promise<QImage> made;
        {
            std::unique_lock lock(camerasLock_);
            if (auto hit = cameras_.get(key)) return *hit;
            if (auto it = making_.find(key); it != making_.end()) {
                std::shared_future<QImage> other = it->second;
                lock.unlock();
                return other.get();
            }
            making_.emplace(key, made.get_future().share());
        }
        QImage image;
        try {
            image = make();
        } catch (...) {
            std::lock_guard guard(camerasLock_);
            making_.erase(key);
            made.set_exception(std::current_exception());
            throw;
        }
        std::lock_guard guard(camerasLock_);
        if (!image.isNull()) cameras_.put(key, image, std::size_t(image.sizeInBytes()));
        making_.erase(key);
        made.set_value(image);
        return image;
    }

private:
    // A few canvases: the steady layouts plus the latest frames of a blend.
    LruCache<QImage> bases_{6, std::size_t(200) << 20};
    // The camera runs at a fraction of the output's rate, so the frames in
    // flight on the compositor threads share a handful of camera pictures.
    LruCache<QImage> cameras_{8, std::size_t(64) << 20};
    std::mutex camerasLock_;  // guards making_ and a look-up in cameras_ together with it
    std::map<std::string, std::shared_future<QImage>> making_;  // pictures a thread is making now
};

}  // namespace kivo
