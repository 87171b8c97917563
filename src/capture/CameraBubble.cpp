#include "capture/CameraBubble.h"

#include "platform/CaptureError.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/ScopedLog.h"

namespace kivo {

namespace {
constexpr LogScope bubbleLog("camera");
}  // namespace

namespace {

// The usable area of the main screen (without panels and docks).
std::optional<QRect> visibleFrame() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return std::nullopt;
}

QSize wholeSize(const QSizeF& s) {
    return QSize(int(std::lround(s.width())), int(std::lround(s.height())));
}

}  // namespace

CameraBubble::CameraBubble(SourceOpener openSource, CameraProcessor::SegmenterFactory makeSegmenter)
    : openSource_(std::move(openSource)), processor_(std::move(makeSegmenter)) {
    processor_.setOnFrame([this](const QImage& picture, double) { receive(picture); });
    processor_.setBackground(look_.background);
    processor_.setMirror(look_.mirror);
}

CameraBubble::~CameraBubble() {
    // Shutdown: the camera's thread must not deliver into a processor that
    // is going away.
    sessionQueue_.drain();
    if (source_) source_->stop();
}

// --- Rules --------------------------------------------------------------------

QRect CameraBubble::firstFrame(const std::optional<QRect>& visible) {
    const QRect v = visible.value_or(QRect(0, 0, 1440, 900));
    return QRect(v.x() + 40, v.y() + v.height() - 40 - 200, 200, 200);
}

CameraBubble::Placement CameraBubble::nextFrame(const QRect& f, QSize size, bool wasCamOnly, bool camOnly,
                                                std::optional<QPoint> kept, const std::optional<QRect>& visible) {
    const int w = size.width(), h = size.height();
    if (camOnly) {
        if (!wasCamOnly) kept = QPoint(f.x(), f.y() + f.height());
        const QRectF around = visible ? QRectF(*visible) : QRectF(f);
        const QPointF c = around.center();
        return {QRect(int(std::lround(c.x() - w / 2.0)), int(std::lround(c.y() - h / 2.0)), w, h), kept};
    }
    if (wasCamOnly && kept) return {QRect(kept->x(), kept->y() - h, w, h), kept};
    return {QRect(f.x(), f.y(), w, h), kept};
}

QSize CameraBubble::preferredSize(CameraResolution resolution) {
    switch (resolution) {
        case CameraResolution::uhd4k:
            return {3840, 2160};
        case CameraResolution::hd1080:
            return {1920, 1080};
        case CameraResolution::hd720:
            return {1280, 720};
    }
    return {1920, 1080};
}

QImage CameraBubble::aspectFill(const QImage& picture, QSize size) {
    if (picture.isNull() || size.isEmpty()) return {};
    const double k = std::max(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    // The part of the picture that lands in the window, centred.
    const double cw = size.width() / k, ch = size.height() / k;
    const QRect crop(int(std::lround((picture.width() - cw) / 2)), int(std::lround((picture.height() - ch) / 2)),
                     std::max(1, int(std::lround(cw))), std::max(1, int(std::lround(ch))));
    return picture.copy(crop)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// --- Showing and hiding ---------------------------------------------------------

QCoro::Task<bool> CameraBubble::show(CameraLook look, std::optional<std::string> deviceID) {
    const uint64_t request = ++requests_;
    const std::weak_ptr<int> alive = alive_;

    const bool pickAgain = !configured_ || deviceID_ != deviceID || resolution_ != look.resolution;
    if (pickAgain || !running_) {
        const QSize preferred = preferredSize(look.resolution);
        std::optional<std::pair<QSize, std::string>> started;
        std::string failure;
        bool noCamera = false;
        try {
            // Named, not temporaries of the co_await: GCC 12 destroys those twice.
            auto start = [this, pickAgain, deviceID, preferred] { return startCamera(pickAgain, deviceID, preferred); };
            auto starting = sessionQueue_.run(std::move(start));
            started = co_await starting;
        } catch (const NoCameraError&) {
            noCamera = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (alive.expired()) co_return false;
        if (noCamera) {
            // Nothing to refuse: the bubble shows its background until a
            // camera is connected and the bubble is shown again.
            configured_ = false;
            running_ = false;
            bubbleLog.warning("none connected; the bubble shows no picture");
        } else if (!started) {
            if (pickAgain) configured_ = false;
            running_ = false;
            bubbleLog.error("couldn't open " + deviceID.value_or("the default camera") + ": " + failure);
            co_return false;
        } else {
            const auto& [size, name] = *started;
            if (pickAgain) {
                configured_ = true;
                deviceID_ = deviceID;
                resolution_ = look.resolution;
                bubbleLog.info(name + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            }
            if (size.height() > 0) cameraAspect_ = double(size.width()) / size.height();
            // A hide that came meanwhile has queued its stop behind this start.
            if (request == requests_) running_ = true;
        }
    }
    // A hide or a newer show came while the camera opened: it decides.
    if (request != requests_) co_return true;

    if (!window_) makeWindow();
    const bool wasVisible = window_ && window_->isShown();
    look.cameraAspect = cameraAspect_;
    apply(look);
    // The recorded camera-only picture goes just below the window the user works in.
    if (window_) window_->present(look.camOnly && !wasVisible);
    co_return true;
}

std::pair<QSize, std::string> CameraBubble::startCamera(bool pickAgain, const std::optional<std::string>& deviceID,
                                                        QSize preferred) {
    if (pickAgain || !source_) {
        if (source_) source_->stop();
        source_.reset();
        try {
            source_ = openSource_(deviceID.value_or(""));
        } catch (const CaptureError&) {
            // A camera that is gone falls back to the first one there is.
            if (!deviceID || deviceID->empty()) throw;
            source_ = openSource_("");
        }
    }
    CameraProcessor* processor = &processor_;
    source_->start(preferred, [processor](const VideoFrame& frame) { processor->deliver(frame); });
    // The camera's own name for the log: the asked-for one, else the first.
    const auto devices = CameraSource::devices();
    std::string name = devices.empty() ? "camera" : devices.front().name;
    for (const auto& d : devices)
        if (deviceID && (d.id == *deviceID || d.path == *deviceID)) name = d.name;
    return {source_->size(), name};
}

void CameraBubble::hide() {
    ++requests_;
    if (window_) window_->dismiss();
    running_ = false;
    // Always queued, so that it also stops a start still on its way.
    sessionQueue_.post([this] {
        if (source_) source_->stop();
    });
}

void CameraBubble::makeWindow() {
    if (!makeView_) return;
    window_ = makeView_();
    window_->setFrame(firstFrame(visibleFrame()));
}

// --- Look -------------------------------------------------------------------------

void CameraBubble::apply(const CameraLook& look) {
    // The camera-only picture is never cut out: its background is blurred.
    processor_.setBackground(look.camOnly && look.background == CameraBackground::remove ? CameraBackground::blur
                                                                                         : look.background);
    processor_.setMirror(look.mirror);
    const bool wasCamOnly = look_.camOnly;
    look_ = look;
    if (!window_) return;

    const std::optional<QRect> visible = visibleFrame();
    const QSize size = wholeSize(look.frameSize(visible ? std::optional<QSizeF>(visible->size()) : std::nullopt));
    const Placement next = nextFrame(window_->frame(), size, wasCamOnly, look.camOnly, keptBottomLeft_, visible);
    keptBottomLeft_ = next.keptBottomLeft;
    window_->setFrame(next.frame);
    window_->setLook(look, size);
    {
        std::lock_guard lock(pictureLock_);
        target_ = size * window_->pixelRatio();
    }
    // The last picture, cut again to the new proportions, until the next frame.
    if (!window_->picture().isNull()) window_->setPicture(aspectFill(window_->picture(), size));
}

// --- Pictures -------------------------------------------------------------------

void CameraBubble::receive(const QImage& picture) {
    QSize target;
    {
        std::lock_guard lock(pictureLock_);
        target = target_;
    }
    // Cut here, on the camera queue, so the main thread only paints.
    QImage cut = aspectFill(picture, target.isEmpty() ? QSize(200, 200) : target);
    bool post = false;
    {
        std::lock_guard lock(pictureLock_);
        latest_ = std::move(cut);
        post = !posted_;
        posted_ = true;
    }
    // At most one hand-over waits on the main thread; a slow main thread
    // sees only the newest picture.
    if (post)
        MainThread::post([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) showLatestPicture();
        });
}

void CameraBubble::showLatestPicture() {
    QImage picture;
    {
        std::lock_guard lock(pictureLock_);
        picture = std::move(latest_);
        latest_ = QImage();
        posted_ = false;
    }
    if (window_ && !picture.isNull()) window_->setPicture(std::move(picture));
}

// --- Queries ----------------------------------------------------------------------

std::optional<QRect> CameraBubble::frameTopLeft() const {
    if (!window_ || !window_->isShown()) return std::nullopt;
    // Global X root coordinates, the space of the pointer positions and the
    // capture rectangles it is logged with.
    return window_->frame();
}

std::optional<uint32_t> CameraBubble::windowID() const {
    if (!window_) return std::nullopt;
    return window_->windowID();
}

bool CameraBubble::isVisible() const {
    return window_ && window_->isShown();
}

}  // namespace kivo
