/*
 * Paints the player's current frame, scaled to fit, and lays a bar of child widgets over it that
 * both steers and mirrors the player. User input goes straight to the player as play, pause, seek
 * or volume; its signals and a quarter-second time observer come back through showFrame() for the
 * picture and updateControls() for the bar. The two directions meet at the scrubber, where
 * scrubbing_ and the slider's own down state keep playback from moving a thumb that is being
 * dragged. The player must outlive the widget, since the destructor still calls it.
 */
#include "panels/PlayerWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include <cmath>

#include "platform/media/MediaPlayer.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
constexpr int kBarHeight = 40;
constexpr int kScrubSteps = 10000;
}  // namespace

PlayerWidget::PlayerWidget(MediaPlayer& player, QWidget* parent) : QWidget(parent), player_(player) {
    // paintEvent() fills the whole rectangle itself, so Qt needn't erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(160, 90);

    bar_ = new QWidget(this);
    bar_->setObjectName("playerControls");
    bar_->setStyleSheet(
        "#playerControls { background: rgba(0, 0, 0, 150); border-radius: 8px; }"
        "QLabel { color: white; }"
        "QToolButton { border: none; }");
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(8);

    playButton_ = new QToolButton(bar_);
    playButton_->setIconSize(QSize(18, 18));
    playButton_->setAccessibleName("Play");
    connect(playButton_, &QToolButton::clicked, this, [this] {
        if (player_.rate() != 0) {
            player_.pause();
        } else {
            // Within 0.05 s of the end there is nothing left to play, so playback starts over from
            // zero.
            if (player_.currentTime() >= player_.duration() - 0.05) {
                auto seeking = player_.seek(0);
            }
            player_.play();
        }
    });
    row->addWidget(playButton_);

    scrubber_ = new QSlider(Qt::Horizontal, bar_);
    scrubber_->setRange(0, kScrubSteps);
    connect(scrubber_, &QSlider::sliderPressed, this, [this] { scrubbing_ = true; });
    connect(scrubber_, &QSlider::sliderReleased, this, [this] { scrubbing_ = false; });
    connect(scrubber_, &QSlider::valueChanged, this, [this](int value) {
        // Acts on drags alone. The seek is proportional: value 2500 of 10000 in a 200 s item goes
        // to 50 s.
        if (!scrubber_->isSliderDown() && !scrubbing_) return;
        // Each move replaces the previous seek; the window never waits.
        auto seeking = player_.seek(player_.duration() * value / kScrubSteps);
    });
    // A page step moves the thumb without holding it down, so the handler above ignores it and the
    // seek is made here. When this signal arrives sliderPosition() is already the new place, while
    // value() is still the old one.
    connect(scrubber_, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub) {
            auto seeking = player_.seek(player_.duration() * scrubber_->sliderPosition() / kScrubSteps);
        }
    });
    row->addWidget(scrubber_, 1);

    time_ = new QLabel(bar_);
    time_->setFont(TextStyle::font(12, QFont::Normal, true));
    row->addWidget(time_);

    volumeIcon_ = new QToolButton(bar_);
    volumeIcon_->setIconSize(QSize(16, 16));
    volumeIcon_->setIcon(Icons::symbol("speaker.wave.2.fill", 16, Qt::white));
    volumeIcon_->setAccessibleName("Volume");
    row->addWidget(volumeIcon_);
    volume_ = new QSlider(Qt::Horizontal, bar_);
    volume_->setRange(0, 100);
    // Set before the connection below, so showing the player's volume doesn't write a rounded one
    // back.
    volume_->setValue(int(std::lround(player_.volume() * 100)));
    volume_->setFixedWidth(70);
    connect(volume_, &QSlider::valueChanged, this, [this](int v) { player_.setVolume(v / 100.0); });
    row->addWidget(volume_);

    connect(&player_, &MediaPlayer::frameChanged, this, [this] { showFrame(); });
    connect(&player_, &MediaPlayer::rateChanged, this, [this] { updateControls(); });
    connect(&player_, &MediaPlayer::itemChanged, this, [this] { updateControls(); });
    // The callback holds a bare `this` and isn't a Qt connection that ends with the widget, so the
    // destructor has to remove it.
    observer_ = player_.addPeriodicTimeObserver(0.25, [this](double) { updateControls(); });
    showFrame();
    updateControls();
}

PlayerWidget::~PlayerWidget() {
    player_.removeTimeObserver(observer_);
}

QString PlayerWidget::timeText(double seconds, double duration) {
    auto text = [](double s) {
        // Fractions are cut, so 59.9 reads 0:59, and 3725 reads 1:02:05. NaN, infinity and
        // negative times become 0:00.
        int64_t total = std::isfinite(s) && s > 0 ? int64_t(std::floor(s)) : 0;
        int64_t h = total / 3600, m = (total / 60) % 60, sec = total % 60;
        if (h > 0) return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(sec, 2, 10, QChar('0'));
        return QString("%1:%2").arg(m).arg(sec, 2, 10, QChar('0'));
    };
    return text(seconds) + " / " + text(duration);
}

QRect PlayerWidget::pictureRect() const {
    if (image_.isNull() || width() <= 0 || height() <= 0) return {};
    // A 1920x1080 picture in a 400x400 widget becomes 400x225 and starts 87 pixels down.
    QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

bool PlayerWidget::controlsVisible() const {
    return bar_->isVisible();
}

void PlayerWidget::showFrame() {
    // The QImage below wraps these pixels without copying them, so frame_ must hold them for as
    // long as image_ is in use. Change the two together.
    frame_ = player_.currentFrame();
    if (frame_.isValid())
        image_ = QImage(frame_.pixels.get(), frame_.width, frame_.height, frame_.bytesPerRow,
                        QImage::Format_ARGB32_Premultiplied);
    else
        image_ = QImage();
    update();
}

void PlayerWidget::updateControls() {
    bool playing = player_.rate() != 0;
    playButton_->setIcon(Icons::symbol(playing ? "pause.fill" : "play.fill", 18, Qt::white));
    playButton_->setAccessibleName(playing ? "Pause" : "Play");
    double duration = player_.duration();
    double t = player_.currentTime();
    if (!scrubber_->isSliderDown() && !scrubbing_) {
        // Blocked so that the playback position, written into the slider, can't come back as a
        // seek.
        QSignalBlocker quiet(scrubber_);
        scrubber_->setValue(duration > 0 ? int(std::lround(t / duration * kScrubSteps)) : 0);
    }
    time_->setText(timeText(t, duration));
    bar_->setVisible(player_.currentItem() && (hovered_ || !playing));
}

void PlayerWidget::layoutControls() {
    int margin = 10;
    // The bar sits 10 pixels in from the left, right and bottom edges; in a widget narrower than
    // 20 its width stops at 0.
    bar_->setGeometry(margin, height() - kBarHeight - margin, std::max(0, width() - 2 * margin), kBarHeight);
}

void PlayerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), image_);
}

void PlayerWidget::resizeEvent(QResizeEvent*) {
    layoutControls();
}

void PlayerWidget::enterEvent(QEnterEvent*) {
    hovered_ = true;
    updateControls();
}

void PlayerWidget::leaveEvent(QEvent*) {
    hovered_ = false;
    updateControls();
}

}  // namespace kivo
