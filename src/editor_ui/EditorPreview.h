#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "platform/VideoFrame.h"

namespace kivo {

class EditorSession;
class MediaPlayer;
class Player;

// Shows the player's current picture scaled to fit, corners rounded. Paints
// black until the player has a picture (or for a player without pictures).
// Each picture is scaled once, when first painted, and filled into the
// rounded shape as it stands: the preview paints many pictures a second on
// the main thread.
class PlayerLayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerLayerView(Player& player, QWidget* parent = nullptr);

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
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void updateClickTarget();

    EditorSession& session_;
    PlayerLayerView* picture_;
    // The picture's soft shadow, drawn once per size rather than blurred
    // again for every picture.
    QPixmap shadow_;
    QRect shadowRect_;
};

}  // namespace kivo
