#include "render/EditorCompositor.h"

#include <QImage>
#include <QPainter>

#include "platform/media/Yuv420Converter.h"
#include "render/FrameRenderer.h"
#include "render/RenderSettings.h"

namespace kivo {

namespace {

// A frame's pixels seen as an image, without a copy; the frame must outlive it.
QImage imageOf(const VideoFrame& frame) {
    return QImage(frame.pixels.get(), frame.width, frame.height, frame.bytesPerRow,
                  QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

EditorInstruction::EditorInstruction(TimeRange range, int screen, std::optional<int> camera,
                                     std::shared_ptr<RenderSettings> renderSettings)
    : screenTrack(screen), cameraTrack(camera), settings(std::move(renderSettings)) {
    timeRange = range;
    enablePostProcessing = false;
    containsTweening = true;
    requiredSourceTrackIDs = {screenTrack};
    if (cameraTrack) requiredSourceTrackIDs.push_back(*cameraTrack);
    passthroughTrackID = 0;
}

VideoFrame EditorCompositor::startRequest(const CompositionRequest& request) {
    auto instruction = std::dynamic_pointer_cast<const EditorInstruction>(request.instruction);
    // Every pixel is drawn below (the frame renderer starts from the backdrop;
    // the other paths copy a whole picture over it), so no clearing.
    std::optional<VideoFrame> buffer = instruction ? request.newPixelBuffer(false) : std::nullopt;
    if (!instruction || !buffer || !instruction->settings) throw MediaError("no render buffer");
    std::shared_ptr<const RenderSnapshot> snapshot = instruction->settings->current();
    if (!snapshot) throw MediaError("no render buffer");

    std::optional<VideoFrame> screen = request.sourceFrame(instruction->screenTrack);
    std::optional<VideoFrame> camera =
        instruction->cameraTrack ? request.sourceFrame(*instruction->cameraTrack) : std::nullopt;
    double sourceTime = snapshot->project.sourceTime(request.compositionTime.seconds());

    QSize bufferSize(buffer->width, buffer->height);
    QSize canvas(int(snapshot->canvas.width()), int(snapshot->canvas.height()));
    bool scaled = canvas.width() > 0 && canvas.height() > 0 && canvas != bufferSize;
    QImage drawn;
    if (screen) {
        QImage screenImage = imageOf(*screen);
        QImage cameraImage = camera ? imageOf(*camera) : QImage();
        const QImage* cameraPointer = camera ? &cameraImage : nullptr;
        const MediaTime cameraTime = camera ? camera->time : MediaTime::invalid();
        if (scaled) {
            FrameRenderer::render(drawn, screenImage, cameraPointer, sourceTime, *snapshot, cameraTime);
        } else {
            // Drawn straight into the buffer; the only image on its pixels, so nothing detaches.
            QImage into = imageOf(*buffer);
            FrameRenderer::render(into, screenImage, cameraPointer, sourceTime, *snapshot, cameraTime);
            if (into.constBits() != buffer->pixels.get()) drawn = std::move(into);
        }
    } else {
        drawn = snapshot->background;
    }
    if (!drawn.isNull()) {
        // Each axis on its own: a canvas of another shape is stretched to the buffer.
        QImage out = imageOf(*buffer);
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, out.width(), out.height()), drawn);
    }
    if (output_ == Output::yuv420) return Yuv420Converter::fromBgraInPlace(std::move(*buffer));
    return *buffer;
}

}  // namespace kivo
