#pragma once

#include <memory>
#include <mutex>

#include "platform/NetworkWatch.h"

namespace kivo::test {

// A network watch the test drives: report() calls the handler as the real
// watch's thread would. Shared state lives in `Control`, which the test keeps
// while the queue owns the watch.
class FakeNetworkWatch : public NetworkWatch {
public:
    struct Control {
        std::mutex mutex;  // guards handler
        Handler handler;
        void report(bool satisfied) {
            Handler h;
            {
                std::lock_guard lock(mutex);
                h = handler;
            }
            if (h) h(satisfied);
        }
    };

    explicit FakeNetworkWatch(std::shared_ptr<Control> control) : control_(std::move(control)) {}
    ~FakeNetworkWatch() override {
        std::lock_guard lock(control_->mutex);
        control_->handler = nullptr;
    }
    void start(Handler onChange) override {
        std::lock_guard lock(control_->mutex);
        control_->handler = std::move(onChange);
    }

private:
    std::shared_ptr<Control> control_;
};

}  // namespace kivo::test
