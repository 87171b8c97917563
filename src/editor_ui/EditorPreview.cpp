#include "editor_ui/EditorPreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "editor/EditorSession.h"
#include "editor_ui/TimelineGeometry.h"
#include "platform/media/MediaPlayer.h"

namespace kivo {

PlayerLayerView::PlayerLayerView(Player& player, QWidget* parent)
    : QWidget(parent), media_(dynamic_cast<MediaPlayer*>(&player)) {
    if (media_) {
        connect(media_, &MediaPlayer::frameChanged, this, &PlayerLayerView::takeFrame);
        takeFrame();
    }
}

void PlayerLayerView::takeFrame() {
    frame_ = media_->currentFrame();
    if (frame_.isValid()) {
        image_ = QImage(frame_.pixels.get(), frame_.width, frame_.height, frame_.bytesPerRow,
                        QImage::Format_ARGB32_Premultiplied);
    } else {
        image_ = QImage();
    }
    scaled_ = QImage();
    update();
}

bool PlayerLayerView::drawnForSize(QSize image, QSize pixels) {
    const QSize over = image - pixels;
    return over.width() >= 0 && over.height() >= 0 && over.width() <= kDrawnSlack && over.height() <= kDrawnSlack;
}

void PlayerLayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF shape(rect());
    if (image_.isNull()) {
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(shape, 6, 6);
        return;
    }
    // Logical pixels to the image's: the picture is laid out in this
    // widget's units and drawn in the screen's.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    QRectF target(shape);
    QTransform place;
    if (drawnForSize(image_.size(), pixels)) {
        // Drawn at this size already: shown pixel for pixel, centred, the
        // rounding's extra edge cut.
        scaled_ = QImage();
        const QSizeF over = QSizeF(image_.size() - pixels) / 2;
        place = QTransform::fromTranslate(-std::floor(over.width()), -std::floor(over.height()));
    } else {
        const QSize fitted = image_.size().scaled(pixels, Qt::KeepAspectRatio);
        if (fitted.isEmpty()) return;
        if (scaled_.size() != fitted)
            scaled_ = fitted == image_.size() ? image_
                                              : image_.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Centred on whole device pixels: the pattern is then copied, not
        // resampled a half pixel off.
        const QPoint offset((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2);
        target = QRectF(QPointF(offset) / ratio, QSizeF(fitted) / ratio);
        place = QTransform::fromTranslate(offset.x(), offset.y());
        if (target != shape) {
            painter.setBrush(Qt::black);
            painter.drawRoundedRect(shape, 6, 6);
        }
    }
    // The picture fills the rounded shape as a pattern: only the edges are
    // blended, the rest is copied.
    QBrush picture(scaled_.isNull() ? image_ : scaled_);
    picture.setTransform(place * QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.setBrush(picture);
    QPainterPath path;
    path.addRoundedRect(shape, 6, 6);
    if (target != shape) {
        QPainterPath r;
        r.addRect(target);
        path = path.intersected(r);
    }
    painter.drawPath(path);
}

EditorPreview::EditorPreview(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    picture_ = new PlayerLayerView(session.player(), this);
    // A drag of the window's edge resizes many times a second: the drawing
    // size follows once the size stays.
    resizeSettle_.setSingleShot(true);
    resizeSettle_.setInterval(250);
    connect(&resizeSettle_, &QTimer::timeout, this, &EditorPreview::tellPictureSize);
    picture_->installEventFilter(this);
    connect(&session_, &EditorSession::projectChanged, this, &EditorPreview::relayout);
    connect(&session_, &EditorSession::selectionChanged, this, &EditorPreview::updateClickTarget);
    updateClickTarget();
    relayout();
}

QSize EditorPreview::canvasSize() const {
    // The preview composition is drawn at a short side of 1080.
    const auto size =
        session_.project().canvas.size(1080, session_.sourceSize().width(), session_.sourceSize().height());
    return {size.width, size.height};
}

QRect EditorPreview::pictureRect() const {
    return TimelineGeometry::fitPreview(QSizeF(size()), QSizeF(canvasSize())).picture.toRect();
}

void EditorPreview::resizeEvent(QResizeEvent*) {
    relayout();
}

void EditorPreview::relayout() {
    picture_->setGeometry(pictureRect());
    update();
    // Hidden, the layout's size is not the one shown yet.
    if (!isVisible()) return;
    if (!toldSize_)
        tellPictureSize();
    else
        resizeSettle_.start();
}

void EditorPreview::showEvent(QShowEvent*) {
    // Shown again after a resize while hidden: told once it settles.
    if (!toldSize_)
        tellPictureSize();
    else
        resizeSettle_.start();
}

void EditorPreview::tellPictureSize() {
    const QSize pixels = (QSizeF(picture_->size()) * devicePixelRatioF()).toSize();
    if (pixels.isEmpty()) return;
    toldSize_ = true;
    session_.setPreviewPixels(pixels);
}

void EditorPreview::paintEvent(QPaintEvent*) {
    // A soft shadow 2 px below the picture, 8 px of blur, black at 15%.
    constexpr int blur = 8;
    const QRect picture = picture_->geometry();
    if (picture.isEmpty()) return;
    const QRect area = picture.adjusted(-blur, -blur + 2, blur, blur + 2);
    if (shadowRect_ != area) {
        shadowRect_ = area;
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            // Layers growing outwards, fainter at the edge: a blur without a
            // blur pass.
            for (int i = blur; i >= 0; --i) {
                const double fade = 1.0 - double(i) / (blur + 1);
                p.setBrush(QColor(0, 0, 0, int(38 * fade * fade / (blur / 2.0))));
                p.drawRoundedRect(QRectF(blur - i, blur - i, picture.width() + 2 * i, picture.height() + 2 * i), 6 + i,
                                  6 + i);
            }
        }
        shadow_ = QPixmap::fromImage(image);
    }
    QPainter painter(this);
    painter.drawPixmap(area.topLeft(), shadow_);
}

void EditorPreview::updateClickTarget() {
    const bool target = session_.selectedZoom().has_value();
    picture_->setToolTip(target ? QStringLiteral("Click to choose where this zoom points") : QString());
    picture_->setCursor(target ? Qt::CrossCursor : Qt::ArrowCursor);
}

bool EditorPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::MouseButtonPress && session_.selectedZoom()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton) return false;
        const QSize canvas = canvasSize();
        const auto fit = TimelineGeometry::fitPreview(QSizeF(size()), QSizeF(canvas));
        session_.setZoomFocus(TimelineGeometry::canvasPoint(press->position(), fit.scale, canvas.height()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kivo
