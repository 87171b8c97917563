#include "editor_ui/EditorPreview.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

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
    update();
}

void PlayerLayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(clip);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull()) return;
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, image_);
}

EditorPreview::EditorPreview(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    picture_ = new PlayerLayerView(session.player(), this);
    auto* shadow = new QGraphicsDropShadowEffect(picture_);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    picture_->setGraphicsEffect(shadow);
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
