/*
 * Shows the state of one upload as either a small progress bar with a percentage or an icon with a
 * text. look() decides everything visible from the record and the palette without touching a
 * widget, and apply() carries the result over to the child widgets. apply() runs at construction,
 * when the record changes, and when the font or palette does.
 */
#include "panels/UploadBadge.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <cmath>

#include "ui/Brand.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
QColor orange() {
    return QColor(255, 149, 0);
}
}  // namespace

int UploadBadge::percent(double progress) {
    if (!std::isfinite(progress)) return 0;
    // Clamping happens while the value is still a double, so a huge one cannot overflow the
    // conversion to int. 1.7 gives 100 and -0.2 gives 0.
    return int(std::clamp(std::trunc(progress * 100), 0.0, 100.0));
}

UploadBadge::Look UploadBadge::look(const std::optional<UploadRecord>& record, const QPalette& palette) {
    Look l;
    // Fills the icon form of the look; progressRow keeps its default of false, which makes apply()
    // hide the bar.
    auto label = [&](const char* text, const char* symbol, QColor color) {
        l.text = QString::fromUtf8(text);
        l.symbol = QString::fromUtf8(symbol);
        l.color = color;
    };
    if (!record) {
        label("Local", "internaldrive", Brand::secondary(palette));
        return l;
    }
    const QString pct = QString::number(percent(record->progress)) + "%";
    switch (record->state) {
        case UploadRecord::State::queued:
            label("Waiting to upload", "clock", Brand::secondary(palette));
            break;
        case UploadRecord::State::preparing:
            l.progressRow = true;
            l.text = "Preparing " + pct;
            l.color = Brand::deepBlue();
            l.barTint = Brand::secondary(palette);
            // Passed on unclamped; apply() limits it for the bar, as percent() did for the text.
            l.progress = record->progress;
            break;
        case UploadRecord::State::uploading:
            l.progressRow = true;
            l.text = pct;
            l.color = Brand::blue();
            l.barTint = Brand::blue();
            l.progress = record->progress;
            break;
        case UploadRecord::State::processing:
            label("Processing", "sparkles", Brand::blue());
            break;
        case UploadRecord::State::ready:
            label("Shared", "checkmark.circle", Brand::secondary(palette));
            break;
        case UploadRecord::State::failed:
            // Both kinds of failure share icon and colour; the transient flag changes just the
            // wording, and the error text goes to the tooltip.
            label(record->transient ? "Will retry" : "Upload failed", "exclamationmark.triangle.fill", orange());
            l.tooltip = QString::fromStdString(record->error.value_or(""));
            break;
    }
    return l;
}

UploadBadge::UploadBadge(QWidget* parent) : QWidget(parent) {
    setObjectName("uploadBadge");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    bar_ = new QProgressBar;
    bar_->setObjectName("uploadProgress");
    // Finer than whole percents, so the bar can move between two of them: 0.125 sets it to 125
    // while the text reads 12%.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedSize(60, 4);
    icon_ = new QLabel;
    text_ = new QLabel;
    text_->setObjectName("uploadBadgeText");
    row->addWidget(bar_);
    row->addWidget(icon_);
    row->addWidget(text_);
    row->addStretch(0);
    // With no record yet, the badge starts out as "Local".
    apply();
}

void UploadBadge::setRecord(const std::optional<UploadRecord>& record) {
    // An equal record returns early, which spares the widgets a new style sheet and icon.
    if (record == record_ && !look_.text.isEmpty()) return;
    record_ = record;
    apply();
}

void UploadBadge::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours come from the palette, and icon size and text from the font, so both are worked out
    // anew. apply() sets font and palette on the child label, not on the badge; setting them on
    // the badge would lead back here.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) apply();
}

void UploadBadge::apply() {
    look_ = look(record_, palette());
    // The cast relies on the constructor having installed a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setSpacing(look_.progressRow ? 6 : 4);
    bar_->setVisible(look_.progressRow);
    icon_->setVisible(!look_.progressRow);
    if (look_.progressRow) {
        bar_->setValue(int(std::clamp(look_.progress, 0.0, 1.0) * 1000));
        // HexArgb keeps the alpha in the colour names; the default format would drop it and paint
        // the 20% background at full strength.
        bar_->setStyleSheet(
            QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }"
                           "QProgressBar::chunk { border-radius: 2px; background: %2; }")
                .arg(Brand::withAlpha(look_.barTint, 0.2).name(QColor::HexArgb), look_.barTint.name(QColor::HexArgb)));
    } else {
        // The icon follows the text size: a font 16 pixels high gives 14, and tiny fonts stop at
        // 10.
        const int side = std::max(10, QFontMetrics(font()).height() - 2);
        icon_->setPixmap(Icons::symbol(look_.symbol, side, look_.color, devicePixelRatioF()));
    }
    // Starting from the badge's own font each time drops the digit family again once the progress
    // row gives way to a label.
    QFont f = font();
    if (look_.progressRow) f.setFamily(TextStyle::tabularDigitsFamily());
    text_->setFont(f);
    text_->setText(look_.text);
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, look_.color);
    text_->setPalette(p);
    // Set on each pass, so an old failure text disappears when the state moves on.
    setToolTip(look_.tooltip);
}

}  // namespace kivo
