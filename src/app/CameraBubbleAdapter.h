#pragma once

#include <memory>

#include "app/CameraBubbleControl.h"

namespace kivo {

class CameraBubble;

// The capture layer's camera bubble behind the interface the application
// state drives. Owns the bubble; the take sequence reaches it (its processor,
// look and frame) through bubble(). Main thread only.
class CameraBubbleAdapter : public CameraBubbleControl {
public:
    CameraBubbleAdapter();  // the bubble on the system's cameras
    explicit CameraBubbleAdapter(std::unique_ptr<CameraBubble> bubble);
    ~CameraBubbleAdapter() override;

    QCoro::Task<bool> show(CameraLook look, std::optional<std::string> deviceID) override;
    void hide() override;
    std::optional<uint32_t> windowID() const override;

    CameraBubble& bubble() { return *bubble_; }

private:
    std::unique_ptr<CameraBubble> bubble_;
};

}  // namespace kivo
