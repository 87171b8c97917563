/*
 * Draws one recording as a rounded card and keeps its text, thumbnail and upload state current.
 * setRecording() is the single way in, used by the constructor too: it sets the labels, reads the
 * upload record and, for a changed recording, starts a thumbnail request whose callback stores the
 * result and repaints. The picture, placeholder and duration tag are painted by hand, while the
 * name, date, badge and button are child widgets that a layout keeps below the picture. Changes in
 * the upload manager arrive through recordsChanged and touch just the badge and the button.
 */
#include "panels/RecordingCard.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "cloud/UploadManager.h"
#include "library/ThumbnailCache.h"
#include "panels/UploadBadge.h"
#include "platform/Clipboard.h"
#include "ui/Brand.h"
#include "ui/ButtonStyles.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
constexpr double pictureAspect = 1.6;
constexpr int cornerRadius = 14;

}  // namespace

// A 320 wide card has a 200 high picture and is 292 high in all. pictureRect() rounds the same
// way, which leaves exactly textBlockHeight for the text.
int RecordingCard::heightFor(int width) {
    return int(std::lround(width / pictureAspect)) + textBlockHeight;
}

QString RecordingCard::durationText(double seconds) {
    // Unknown or negative lengths read 0:00. Rounding comes before the split, so 59.6 becomes 1:00
    // and not 0:60; 3725 gives 62:05.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long long total = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QChar('0'));
}

QString RecordingCard::dateText(const QDateTime& created, const QLocale& locale) {
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    // Qt writes the AM/PM marker as AP, ap or a mix in its format strings, so finding it in any
    // case tells a 12-hour locale from a 24-hour one.
    const bool twelveHour = shortTime.contains("ap", Qt::CaseInsensitive);
    return locale.toString(created, twelveHour ? QStringLiteral("MMM d, h:mm AP") : QStringLiteral("MMM d, HH:mm"));
}

RecordingCard::RecordingCard(Recording recording, ThumbnailCache& thumbnails, UploadManager* uploads, QWidget* parent)
    : QWidget(parent), recording_(std::move(recording)), thumbnails_(thumbnails), uploads_(uploads) {
    setObjectName("recordingCard");
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    name_ = new ElidedLabel;
    name_->setObjectName("cardName");
    name_->setFont(TextStyle::headline());
    name_->setTextFormat(Qt::PlainText);
    date_ = new QLabel;
    date_->setObjectName("cardDate");
    date_->setFont(TextStyle::footnote());
    QPalette secondary = date_->palette();
    secondary.setColor(QPalette::WindowText, Brand::secondary(palette()));
    date_->setPalette(secondary);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    badge_ = new UploadBadge;
    badge_->setFont(TextStyle::footnote());
    copy_ = new BlueButton("Copy link", "link");
    copy_->setObjectName("copyLink");
    copy_->setFont(TextStyle::font(11, QFont::DemiBold));
    row->addWidget(badge_);
    row->addStretch(1);
    row->addWidget(copy_);
    // The fixed height keeps the text block the same size whether or not the copy button is shown,
    // as textBlockHeight expects.
    auto* rowHost = new QWidget;
    rowHost->setFixedHeight(26);
    rowHost->setLayout(row);

    column->addStretch(1);
    column->addWidget(name_);
    column->addWidget(date_);
    column->addWidget(rowHost);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    setGraphicsEffect(shadow);
    // Needs the effect installed just above, because setHovering() uses it without a null test.
    setHovering(false);

    connect(copy_, &QAbstractButton::clicked, this, &RecordingCard::copyLink);
    if (uploads_) connect(uploads_, &UploadManager::recordsChanged, this, &RecordingCard::refreshUpload);
    setRecording(recording_);
}

RecordingCard::~RecordingCard() {
    if (wanted_) wanted_->store(false);
}

void RecordingCard::setRecording(const Recording& recording) {
    // wanted_ is still null when the constructor passes the card its own recording, so that first
    // call counts as new and loads. Later calls with an equal value refresh the labels and badge
    // but keep the picture.
    const bool same = recording == recording_ && wanted_;
    recording_ = recording;
    const QString name = QString::fromStdString(recording_.url.stem().string());
    name_->setFullText(name);
    date_->setText(dateText(recording_.created, locale()));
    refreshUpload();
    if (!same) load();
}

void RecordingCard::load() {
    if (wanted_) wanted_->store(false);
    // A new flag for each load: the earlier request still holds the old one, and setting that back
    // to true would revive it.
    wanted_ = std::make_shared<std::atomic<bool>>(true);
    // Dropping the old picture and length brings back the placeholder until the new ones arrive.
    thumbnail_.reset();
    duration_.reset();
    update();
    QPointer<RecordingCard> self(this);
    const auto url = recording_.url;
    thumbnails_.request(url, wanted_, [self, url](ThumbnailCache::Entry entry) {
        // The answer may come after the card is gone or has moved to another file; either way it
        // is dropped.
        if (!self || self->recording_.url != url) return;
        self->thumbnail_ = std::move(entry.image);
        self->duration_ = entry.seconds;
        self->update();
    });
}

void RecordingCard::refreshUpload() {
    std::optional<UploadRecord> record;
    if (uploads_) record = uploads_->record(UploadManager::keyFor(recording_.url));
    badge_->setRecord(record);
    // The tests run left to right: without an upload manager the record stays empty, so neither it
    // nor uploads_ is dereferenced.
    copy_->setVisible(record && record->slug && uploads_->shareLink(*record).has_value());
}

void RecordingCard::copyLink() {
    if (!uploads_) return;
    // Looked up again at the click, so the link comes from the current record and not from the one
    // last shown.
    auto record = uploads_->record(UploadManager::keyFor(recording_.url));
    if (!record) return;
    auto link = uploads_->shareLink(*record);
    if (!link) return;
    Clipboard::setText(*link);
    // Each click resets on its own 1.5 s later; a second click doesn't
    // postpone the first reset.
    copied_ = true;
    updateCopyButton();
    // With the card as its context the timer is dropped if the card is destroyed first.
    QTimer::singleShot(1500, this, [this] {
        copied_ = false;
        updateCopyButton();
    });
}

void RecordingCard::updateCopyButton() {
    copy_->setText(copied() ? "Copied" : "Copy link");
    copy_->setSymbol(copied() ? "checkmark" : "link");
    // The two captions differ in width, so the row has to ask the button for its size again.
    copy_->updateGeometry();
}

QRect RecordingCard::pictureRect() const {
    return QRect(0, 0, width(), int(std::lround(width() / pictureAspect)));
}

void RecordingCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The top margin follows the picture's height, so the labels stay under it at whatever width
    // the grid gives.
    layout()->setContentsMargins(10, pictureRect().height() + 10, 10, 10);
}

void RecordingCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Rounds the corners of everything painted below, the picture included.
    p.setClipPath(shape);
    p.fillRect(rect(), palette().color(QPalette::Window));

    const QRect picture = pictureRect();
    p.fillRect(picture, Brand::withAlpha(Brand::primary(palette()), 0.05));
    if (thumbnail_) {
        // Scaled to fill, cut to the picture.
        const QSizeF size = QSizeF(thumbnail_->size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        // The target overhangs the picture on one axis: a 400x200 thumbnail in a 320x200 picture
        // stays 400 wide and loses about 40 pixels at each side.
        const QRectF target(picture.center().x() + 0.5 - size.width() / 2,
                            picture.center().y() + 0.5 - size.height() / 2, size.width(), size.height());
        p.save();
        // Intersecting keeps the rounded clip; replacing it would square off the picture's top
        // corners.
        p.setClipRect(picture, Qt::IntersectClip);
        p.drawImage(target, *thumbnail_);
        p.restore();
    } else {
        const int side = 34;
        QColor tertiary = Brand::withAlpha(Brand::primary(palette()), 0.3);
        p.drawPixmap(QRect(picture.center().x() - side / 2, picture.center().y() - side / 2, side, side),
                     Icons::symbol("play.rectangle", side, tertiary, devicePixelRatioF()));
    }
    if (duration_) {
        const QFont f = TextStyle::font(11, QFont::DemiBold, true);
        p.setFont(f);
        const QString text = durationText(*duration_);
        const QSize textSize = QFontMetrics(f).size(Qt::TextSingleLine, text);
        // QRect::right() and bottom() are one less than the real edge, hence the + 1. The tag ends
        // 8 pixels inside the picture and pads the text by 6 at the sides and 2 above and below:
        // in a 320 wide picture, text 30 wide gives a tag from 270 to 312.
        const QRectF tag(picture.right() + 1 - 8 - textSize.width() - 12,
                         picture.bottom() + 1 - 8 - textSize.height() - 4, textSize.width() + 12,
                         textSize.height() + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.65 * 255)));
        p.drawRoundedRect(tag, 4, 4);
        p.setPen(Qt::white);
        p.drawText(tag, Qt::AlignCenter, text);
    }
}

void RecordingCard::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the card cancels the click. The base class is called after the signal, so
    // a handler must not delete the card directly.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void RecordingCard::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void RecordingCard::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void RecordingCard::setHovering(bool hovering) {
    hovering_ = hovering;
    auto* shadow = static_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    shadow->setColor(QColor(0, 0, 0, int((hovering ? 0.14 : 0.06) * 255)));
    shadow->setBlurRadius(hovering ? 14 * 2 : 6 * 2);
    shadow->setOffset(0, hovering ? 6 : 2);
}

}  // namespace kivo
