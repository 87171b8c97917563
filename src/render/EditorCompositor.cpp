#include "render/EditorCompositor.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/media/Yuv420Converter.h"
#include "platform/media/YuvToBgra.h"
#include "render/FrameRenderer.h"
#include "render/HeldBackdrops.h"
#include "render/RenderSettings.h"
#include "render/Resample.h"
#include "render/YuvLayer.h"

namespace kivo {

namespace {

// A frame's pixels seen as an image, without a copy; the frame must outlive it.
QImage imageOf(const VideoFrame& frame) {
    return QImage(frame.pixels.get(), frame.width, frame.height, frame.bytesPerRow,
                  QImage::Format_ARGB32_Premultiplied);
}

// A picture of this thread's, reused frame after frame, its rows with the
// room YuvToBgra asks for. Not cleared: its users write the parts they read,
// and untouched pages of a canvas-sized picture then cost nothing.
QImage& scratchOf(std::unique_ptr<uint8_t[]>& memory, QImage& kept, QSize size) {
    if (kept.size() != size) {
        const int bytesPerRow = YuvToBgra::roomFor(size.width());
        kept = QImage();
        memory.reset(new (std::nothrow) uint8_t[size_t(bytesPerRow) * size_t(size.height())]);
        if (memory)
            kept = QImage(memory.get(), size.width(), size.height(), bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    }
    return kept;
}

// A decoded 4:2:0 screen picture as BGRA, for the frames drawn in full.
QImage bgraOf(const VideoFrame& screen) {
    thread_local std::unique_ptr<uint8_t[]> memory;
    thread_local QImage kept;
    QImage& image = scratchOf(memory, kept, QSize(screen.width, screen.height));
    if (image.isNull() ||
        !YuvToBgra::convert(screen, 0, 0, screen.width, screen.height, image.bits(), int(image.bytesPerLine())))
        throw MediaError("The movie's pictures couldn't be converted.");
    return image;
}

// Copies [x0, x1) of a row but for [skip0, skip1).
void copyAround(uint8_t* out, const uint8_t* from, int x0, int x1, int skip0, int skip1) {
    if (x0 < std::min(x1, skip0)) std::memcpy(out + x0, from + x0, size_t(std::min(x1, skip0) - x0));
    if (std::max(x0, skip1) < x1)
        std::memcpy(out + std::max(x0, skip1), from + std::max(x0, skip1), size_t(x1 - std::max(x0, skip1)));
}

// Rows of `count` bytes: the backdrop's, with the picture's bytes in [from, from + span).
void rowOf(uint8_t* out, const uint8_t* backdrop, const uint8_t* picture, int from, int span, int count) {
    copyAround(out, backdrop, 0, count, from, from + span);
    std::memcpy(out + from, picture, size_t(span));
}

// Puts the backdrop's bytes back in `rect` (luma pixels, taken out to whole
// chroma blocks) but where the screen's picture goes: the rest of a
// recycled buffer holds them still.
void restoreBackdrop(VideoFrame& planes, const FrameRenderer::Straight& s, const QRect& rect) {
    const int w = planes.width, h = planes.height;
    const QRect& r = s.screen;
    const QRect blocks = QRect(QPoint(rect.left() / 2, rect.top() / 2), QPoint(rect.right() / 2, rect.bottom() / 2))
                             .intersected(QRect(0, 0, w / 2, h / 2));
    if (blocks.isEmpty()) return;
    for (int y = 2 * blocks.top(); y < std::min(h, 2 * blocks.bottom() + 2); ++y) {
        const bool inside = y >= r.top() && y <= r.bottom();
        copyAround(planes.row(y), s.baseYuv.constScanLine(y), 2 * blocks.left(), std::min(w, 2 * blocks.right() + 2),
                   inside ? r.x() : w, inside ? r.x() + r.width() : w);
    }
    const int cw = std::min((r.width() + 1) / 2, w / 2 - r.x() / 2), ch = (r.height() + 1) / 2;
    for (int k = blocks.top(); k <= blocks.bottom(); ++k) {
        const bool inside = k >= r.top() / 2 && k < r.top() / 2 + ch;
        for (int p = 0; p < 2; ++p)
            copyAround(planes.chroma[p] + size_t(k) * size_t(planes.chromaBytesPerRow[p]),
                       s.baseYuv.constScanLine(h + k) + p * (w / 2), blocks.left(), blocks.right() + 1,
                       inside ? r.x() / 2 : w, inside ? r.x() / 2 + cw : w);
    }
}

// The output's planes: the backdrop, and inside the screen rectangle the
// picture's window, copied when it is the whole picture at its size,
// otherwise scaled plane by plane. A side of odd length ends in chroma
// blocks half picture, half backdrop: their chroma is the mean of both, as
// a conversion of the whole frame gives it. With `held`, the planes hold
// this backdrop already but in those rectangles.
void writePlanes(VideoFrame& planes, const VideoFrame& screen, const FrameRenderer::Straight& s,
                 const std::vector<QRect>* held) {
    const int w = planes.width, h = planes.height;
    const QRect& r = s.screen;
    // Chroma columns and rows of the picture, the shared last ones included.
    const int cw = (r.width() + 1) / 2, ch = (r.height() + 1) / 2;
    if (held) {
        for (const QRect& d : *held) restoreBackdrop(planes, s, d);
        if (s.asDecoded) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(planes.row(y) + r.x(), screen.row(y - r.top()), size_t(r.width()));
            for (int k = 0; k < r.height() / 2; ++k)
                for (int p = 0; p < 2; ++p)
                    std::memcpy(
                        planes.chroma[p] + size_t(r.top() / 2 + k) * size_t(planes.chromaBytesPerRow[p]) + r.x() / 2,
                        screen.chroma[p] + size_t(k) * size_t(screen.chromaBytesPerRow[p]), size_t(r.width() / 2));
        }
    } else {
        for (int y = 0; y < h; ++y) {
            const uint8_t* backdrop = s.baseYuv.constScanLine(y);
            if (y < r.top() || y > r.bottom())
                std::memcpy(planes.row(y), backdrop, size_t(w));
            else if (s.asDecoded)
                rowOf(planes.row(y), backdrop, screen.row(y - r.top()), r.x(), r.width(), w);
            else
                copyAround(planes.row(y), backdrop, 0, w, r.x(), r.x() + r.width());
        }
        for (int k = 0; k < h / 2; ++k) {
            const uint8_t* backdrop = s.baseYuv.constScanLine(h + k);
            const bool inside = k >= r.top() / 2 && k < r.top() / 2 + ch;
            for (int p = 0; p < 2; ++p) {
                uint8_t* out = planes.chroma[p] + size_t(k) * size_t(planes.chromaBytesPerRow[p]);
                const uint8_t* from = backdrop + p * (w / 2);
                if (!inside)
                    std::memcpy(out, from, size_t(w / 2));
                else if (s.asDecoded)
                    rowOf(out, from, screen.chroma[p] + size_t(k - r.top() / 2) * size_t(screen.chromaBytesPerRow[p]),
                          r.x() / 2, r.width() / 2, w / 2);
                else
                    copyAround(out, from, 0, w / 2, r.x() / 2, r.x() / 2 + std::min(cw, w / 2 - r.x() / 2));
            }
        }
    }
    if (s.asDecoded) return;
    Resample::plane({screen.row(0), screen.bytesPerRow, QSize(screen.width, screen.height)}, s.window,
                    planes.row(r.y()) + r.x(), planes.bytesPerRow, r.size());
    // Chroma on its 2 x 2 blocks: the window and the rectangle halved, an odd
    // side's half block taking its share of the window.
    const QSize blocks(std::min(cw, w / 2 - r.x() / 2), std::min(ch, h / 2 - r.y() / 2));
    const QRectF half(s.window.x() / 2, s.window.y() / 2, s.window.width() * cw / r.width(),
                      s.window.height() * ch / r.height());
    const QSize chroma((screen.width + 1) / 2, (screen.height + 1) / 2);
    for (int p = 0; p < 2; ++p) {
        uint8_t* const first = planes.chroma[p] + size_t(r.y() / 2) * size_t(planes.chromaBytesPerRow[p]) + r.x() / 2;
        const int stride = planes.chromaBytesPerRow[p];
        Resample::plane({screen.chroma[p], screen.chromaBytesPerRow[p], chroma}, half, first, stride, blocks);
        // The shared blocks: the picture covers one or two of their four pixels.
        auto backdropAt = [&](int i, int j) {
            return int(s.baseYuv.constScanLine(h + r.y() / 2 + j)[p * (w / 2) + r.x() / 2 + i]);
        };
        const bool oddWidth = r.width() % 2 && cw == blocks.width();
        const bool oddHeight = r.height() % 2 && ch == blocks.height();
        for (int j = 0; j < blocks.height(); ++j)
            for (int i = oddWidth ? blocks.width() - 1 : blocks.width(); i < blocks.width(); ++i) {
                uint8_t& v = first[ptrdiff_t(j) * stride + i];
                const bool corner = oddHeight && j == blocks.height() - 1;
                v = uint8_t(corner ? (v + 3 * backdropAt(i, j) + 2) / 4 : (v + backdropAt(i, j) + 1) / 2);
            }
        if (oddHeight)
            for (int i = 0; i < blocks.width() - (oddWidth ? 1 : 0); ++i) {
                uint8_t& v = first[ptrdiff_t(blocks.height() - 1) * stride + i];
                v = uint8_t((v + backdropAt(i, blocks.height() - 1) + 1) / 2);
            }
    }
}

// Composes the drawn rectangles over planes that hold the frame so far (the
// backdrop, and the picture where it shows): each is read into BGRA, drawn
// over and converted back; then the camera, when it goes into the planes,
// is blended there. False, with nothing written, when a rectangle cannot be
// converted or that camera cannot be had.
bool drawRectangles(VideoFrame& planes, QSize screen, const FrameRenderer::Straight& s, const QImage* camera,
                    MediaTime cameraTime, double sourceTime, const RenderSnapshot& snapshot,
                    QRect* cameraRect = nullptr) {
    const QSize canvas = s.base.size();
    if (canvas != QSize(planes.width, planes.height)) return false;
    std::optional<FrameRenderer::CameraPlanes> layer;
    if (!s.cameraArea.isEmpty()) {
        if (camera) layer = FrameRenderer::cameraPlanes(s, screen, *camera, sourceTime, snapshot, cameraTime);
        if (!layer) return false;
    }
    thread_local std::unique_ptr<uint8_t[]> memory;
    thread_local std::vector<uint8_t> aside;
    thread_local QImage kept;
    QImage& scratch = scratchOf(memory, kept, canvas);
    if (scratch.isNull()) return false;
    const auto scratchBytes = size_t(scratch.bytesPerLine());
    for (const QRect& r : s.drawn) {
        const QRect in = r.intersected(s.screen);
        // The backdrop where the picture does not cover the rectangle.
        if (in != r)
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(scratch.scanLine(y) + size_t(r.x()) * 4, s.base.constScanLine(y) + size_t(r.x()) * 4,
                            size_t(r.width()) * 4);
        if (in.isEmpty()) continue;
        // Converted aside: the conversion may write past the rectangle's rows.
        const int room = YuvToBgra::roomFor(in.width());
        aside.resize(size_t(room) * size_t(in.height()));
        if (!YuvToBgra::convert(planes, in.x(), in.y(), in.width(), in.height(), aside.data(), room)) return false;
        for (int y = 0; y < in.height(); ++y)
            std::memcpy(scratch.scanLine(in.y() + y) + size_t(in.x()) * 4, aside.data() + size_t(y) * size_t(room),
                        size_t(in.width()) * 4);
    }
    FrameRenderer::drawOver(scratch, s, screen, camera, sourceTime, snapshot, cameraTime);

    // Each rectangle holds whole chroma blocks: its conversion is that of the whole frame.
    thread_local Yuv420Converter converter(Yuv420Converter::Chroma::mean2x2);
    for (const QRect& d : s.drawn) {
        uint8_t* const out[3] = {
            planes.row(d.y()) + d.x(),
            planes.chroma[0] + size_t(d.y() / 2) * size_t(planes.chromaBytesPerRow[0]) + d.x() / 2,
            planes.chroma[1] + size_t(d.y() / 2) * size_t(planes.chromaBytesPerRow[1]) + d.x() / 2};
        const int strides[3] = {planes.bytesPerRow, planes.chromaBytesPerRow[0], planes.chromaBytesPerRow[1]};
        converter.convert(scratch.constScanLine(d.y()) + size_t(d.x()) * 4, int(scratchBytes), d.width(), d.height(), 0,
                          d.height(), out, strides);
    }
    if (layer) {
        YuvLayer::blend(layer->layer, layer->at, layer->alpha, planes);
        if (cameraRect) *cameraRect = QRect(layer->at, QSize(layer->layer.width(), layer->layer.height() / 3));
    }
    return true;
}

// The output frame straight from the decoded screen picture: the backdrop's
// planes and the picture's, copied or scaled, then the rectangles drawn
// over. A recycled buffer `was` noted as holding this backdrop gets only
// its noted rectangles put back. False when a rectangle cannot be
// converted: the buffer's pixels may be written then, and the caller draws
// them all again.
bool composeStraight(VideoFrame& buffer, const VideoFrame& screen, const FrameRenderer::Straight& s,
                     const QImage* camera, MediaTime cameraTime, double sourceTime, const RenderSnapshot& snapshot,
                     const std::optional<HeldBackdrops::Held>& was, HeldBackdrops& held) {
    if (s.base.size() != QSize(buffer.width, buffer.height)) return false;
    const VideoFrame bgra = buffer;
    VideoFrame planes = Yuv420Converter::planesInPlace(buffer);
    const int64_t backdrop = s.baseYuv.cacheKey();
    writePlanes(planes, screen, s, was && was->backdrop == backdrop ? &was->dirty : nullptr);
    QRect cameraRect;
    if (!drawRectangles(planes, QSize(screen.width, screen.height), s, camera, cameraTime, sourceTime, snapshot,
                        &cameraRect))
        return false;
    HeldBackdrops::Held now{backdrop, s.drawn};
    now.dirty.push_back(s.screen);
    if (!cameraRect.isEmpty()) now.dirty.push_back(cameraRect);
    held.note(bgra, std::move(now));
    buffer = std::move(planes);
    return true;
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

EditorCompositor::EditorCompositor(Output output) : output_(output), held_(std::make_unique<HeldBackdrops>()) {}

EditorCompositor::~EditorCompositor() = default;

bool EditorCompositor::takesYuv(const VideoCompositionInstruction& instruction, int trackID) const {
    auto editor = dynamic_cast<const EditorInstruction*>(&instruction);
    return output_ == Output::yuv420 && editor && trackID == editor->screenTrack;
}

VideoFrame EditorCompositor::startRequest(const CompositionRequest& request) {
    auto instruction = std::dynamic_pointer_cast<const EditorInstruction>(request.instruction);
    // Every pixel is drawn below (the frame renderer starts from the backdrop;
    // the other paths copy a whole picture over it), so no clearing.
    bool recycled = false;
    std::optional<VideoFrame> buffer = instruction ? request.newPixelBuffer(false, &recycled) : std::nullopt;
    if (!instruction || !buffer || !instruction->settings) throw MediaError("no render buffer");
    // Whatever path draws the buffer below, what it held is known no more.
    const std::optional<HeldBackdrops::Held> was = recycled ? held_->take(*buffer) : std::nullopt;
    std::shared_ptr<const RenderSnapshot> snapshot = instruction->settings->current();
    if (!snapshot) throw MediaError("no render buffer");

    // Looked at where the request keeps it: a copy would share its pixels.
    const auto found = request.sourceFrames.find(instruction->screenTrack);
    const VideoFrame* screen = found == request.sourceFrames.end() ? nullptr : &found->second;
    std::optional<VideoFrame> camera =
        instruction->cameraTrack ? request.sourceFrame(*instruction->cameraTrack) : std::nullopt;
    double sourceTime = snapshot->project.sourceTime(request.compositionTime.seconds());

    QSize bufferSize(buffer->width, buffer->height);
    QSize canvas(int(snapshot->canvas.width()), int(snapshot->canvas.height()));
    bool scaled = canvas.width() > 0 && canvas.height() > 0 && canvas != bufferSize;
    QImage drawn;
    const QImage cameraImage = camera ? imageOf(*camera) : QImage();
    const QImage* cameraPointer = camera ? &cameraImage : nullptr;
    const MediaTime cameraTime = camera ? camera->time : MediaTime::invalid();
    if (screen && screen->format == VideoFrame::Format::yuv420 && output_ == Output::yuv420 && !scaled) {
        const QSize screenSize(screen->width, screen->height);
        if (auto straight = FrameRenderer::straight(screenSize, cameraPointer, sourceTime, *snapshot, cameraTime)) {
            // The picture fills the frame as decoded: drawn over where it
            // is ours alone, it is the output without a copy.
            if (straight->asDecoded && straight->screen == QRect(QPoint(0, 0), bufferSize))
                if (auto own = request.frameToDrawInto(instruction->screenTrack);
                    own &&
                    drawRectangles(*own, screenSize, *straight, cameraPointer, cameraTime, sourceTime, *snapshot))
                    return *own;
            if (composeStraight(*buffer, *screen, *straight, cameraPointer, cameraTime, sourceTime, *snapshot, was,
                                *held_))
                return *buffer;
        }
    }
    if (screen) {
        QImage screenImage = screen->format == VideoFrame::Format::yuv420 ? bgraOf(*screen) : imageOf(*screen);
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
