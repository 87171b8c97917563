#include "app/CameraBubbleAdapter.h"

#include "app/CameraBubbleWindow.h"
#include "capture/CameraBubble.h"

namespace kivo {

CameraBubbleAdapter::CameraBubbleAdapter() : CameraBubbleAdapter(std::make_unique<CameraBubble>()) {}

CameraBubbleAdapter::CameraBubbleAdapter(std::unique_ptr<CameraBubble> bubble) : bubble_(std::move(bubble)) {
    // The bubble's window is one of the application's windows.
    bubble_->setViewFactory(&CameraBubbleWindow::make);
}

CameraBubbleAdapter::~CameraBubbleAdapter() = default;

QCoro::Task<bool> CameraBubbleAdapter::show(CameraLook look, std::optional<std::string> deviceID) {
    // A named task, not a temporary of the co_await (GCC 12 destroys those twice).
    auto showing = bubble_->show(std::move(look), std::move(deviceID));
    co_return co_await std::move(showing);
}

void CameraBubbleAdapter::hide() {
    bubble_->hide();
}

std::optional<uint32_t> CameraBubbleAdapter::windowID() const {
    return bubble_->windowID();
}

}  // namespace kivo
