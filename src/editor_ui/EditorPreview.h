#pragma once

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "platform/VideoFrame.h"

namespace kivo {

class EditorSession;
class MediaPlayer;
class Player;

// Shows the player's current picture scaled to fit, corners rounded. Paints
// black until the player has a picture (or for a player without pictures).
// A picture drawn for this view's size in device pixels (up to a few pixels
// over, as the canvas rounds) is shown pixel for pixel, centred; any other is
// scaled once, when first painted. Either is filled into the rounded shape as
// it stands: the preview paints many pictures a second on the main thread.
class PlayerLayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerLayerView(Player& player, QWidget* parent = nullptr);

    // How far a picture may be larger than the view and still be shown
    // unscaled, its edges cut.
    static constexpr int kDrawnSlack = 6;
    static bool drawnForSize(QSize image, QSize pixels);
    // The picture last painted at a size of its own; null when shown as it is.
    const QImage& scaledPicture() const { return scaled_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void takeFrame();

    MediaPlayer* media_ = nullptr;  // the player, when it makes pictures
    VideoFrame frame_;              // keeps the pixels image_ points into
    QImage image_;
    QImage scaled_;  // image_ at the size painted; null until painted
};

// The preview: the canvas fitted into the space the editor leaves, centred,
// and, while a zoom is selected, a click on the picture points that zoom at
// the clicked spot. Main thread.
class EditorPreview : public QWidget {
    Q_OBJECT
public:
    explicit EditorPreview(EditorSession& session, QWidget* parent = nullptr);

    // The canvas size in pixels the preview is drawn at.
    QSize canvasSize() const;
    // The picture's rectangle in this widget.
    QRect pictureRect() const;
    PlayerLayerView* pictureView() const { return picture_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void updateClickTarget();
    // Tells the session the picture's size in device pixels, so the preview
    // is drawn at it.
    void tellPictureSize();

    EditorSession& session_;
    PlayerLayerView* picture_;
    // The picture's soft shadow, drawn once per size rather than blurred
    // again for every picture.
    QPixmap shadow_;
    QRect shadowRect_;
    QTimer resizeSettle_;
    bool toldSize_ = false;
};

}  // namespace kivo
