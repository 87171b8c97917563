#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

#include "model/CameraLook.h"

namespace kivo {

// What the camera bubble needs of its window. The window itself is a widget
// and lives with the application's windows (app/CameraBubbleWindow); the
// bubble only places it, shapes it and hands it pictures. Main thread.
class CameraBubbleView {
public:
    using Factory = std::function<std::unique_ptr<CameraBubbleView>()>;

    virtual ~CameraBubbleView() = default;

    // On screen and raised; with belowActive (the camera-only picture on its
    // first show) raised just below the window the user works in.
    virtual void present(bool belowActive) = 0;
    virtual void dismiss() = 0;
    virtual bool isShown() const = 0;
    // In Qt's global space (y downward).
    virtual QRect frame() const = 0;
    virtual void setFrame(const QRect& frame) = 0;
    // The look's shape at the window's size; does not move or resize it.
    virtual void setLook(const CameraLook& look, QSize size) = 0;
    virtual void setPicture(QImage picture) = 0;
    virtual const QImage& picture() const = 0;
    virtual double pixelRatio() const = 0;
    virtual uint32_t windowID() const = 0;
};

}  // namespace kivo
