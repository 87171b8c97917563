#pragma once

#include <QDateTime>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

#include "library/LibraryStore.h"

class QLabel;

namespace kivo {
class ElidedLabel;
}

namespace kivo {

class BlueButton;
class ThumbnailCache;
class UploadBadge;
class UploadManager;

// One cell of the library grid: the picture with the duration, the name and
// date, the upload badge and, once the recording has a share link, a "Copy
// link" button. Clicking the card (not its button) emits clicked(). The
// picture and duration load when the card is made, off the main thread.
class RecordingCard : public QWidget {
    Q_OBJECT
public:
    // The text block under the picture: 10 + name + 6 + date + 6 + 26 + 10.
    static constexpr int textBlockHeight = 92;
    static int heightFor(int width);

    // "m:ss" (minutes may pass 59); whole seconds rounded to the nearest.
    static QString durationText(double seconds);
    // Abbreviated month, day, hour and minute (with AM/PM where the locale
    // uses one).
    static QString dateText(const QDateTime& created, const QLocale& locale);

    // `uploads` may be null (no cloud services): the badge says "Local".
    RecordingCard(Recording recording, ThumbnailCache& thumbnails, UploadManager* uploads, QWidget* parent = nullptr);
    ~RecordingCard() override;

    const Recording& recording() const { return recording_; }
    // A new value of the same recording (a trimmed file): loads again.
    void setRecording(const Recording& recording);

    bool hasThumbnail() const { return thumbnail_.has_value(); }
    std::optional<double> duration() const { return duration_; }
    bool copied() const { return copied_; }
    UploadBadge* badge() const { return badge_; }
    BlueButton* copyButton() const { return copy_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void refreshUpload();
    void copyLink();
    void updateCopyButton();
    void setHovering(bool hovering);
    QRect pictureRect() const;

    Recording recording_;
    ThumbnailCache& thumbnails_;
    UploadManager* uploads_;
    std::optional<QImage> thumbnail_;
    std::optional<double> duration_;
    bool copied_ = false;  // "Copied" for 1.5 s after a click
    bool hovering_ = false;
    // The pending load's flag: cleared when the card goes away or loads again.
    std::shared_ptr<std::atomic<bool>> wanted_;

    ElidedLabel* name_;
    QLabel* date_;
    UploadBadge* badge_;
    BlueButton* copy_;
};

}  // namespace kivo
