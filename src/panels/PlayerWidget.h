#pragma once

#include <QWidget>

#include "platform/VideoFrame.h"

class QLabel;
class QSlider;
class QToolButton;

namespace kivo {

class MediaPlayer;

// Shows a media player's current picture scaled to fit (black around it),
// with our own controls over its lower edge: play/pause, a scrubber, the time
// and the volume. The controls show while the pointer is over the widget or
// the player is paused. Main thread; the player is borrowed.
class PlayerWidget : public QWidget {
    Q_OBJECT
public:
    explicit PlayerWidget(MediaPlayer& player, QWidget* parent = nullptr);
    ~PlayerWidget() override;

    // The rectangle the picture fills, in widget coordinates.
    QRect pictureRect() const;
    bool controlsVisible() const;

    // "1:05 / 3:20": minutes and seconds, hours when needed.
    static QString timeText(double seconds, double duration);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showFrame();
    void updateControls();
    void layoutControls();

    MediaPlayer& player_;
    VideoFrame frame_;  // keeps the pixels the image below points into
    QImage image_;
    QWidget* bar_;
    QToolButton* playButton_;
    QSlider* scrubber_;
    QLabel* time_;
    QToolButton* volumeIcon_;
    QSlider* volume_;
    int observer_ = 0;
    bool hovered_ = false;
    bool scrubbing_ = false;
};

}  // namespace kivo
