/*
 * Shows a colour and opens one chooser at a time for changing it. Picks go from the dialog
 * straight to the caller's setter, and the well's own colour changes when setColor() is called.
 */
#include "editor_ui/ColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

namespace kivo {

ColorWell::ColorWell(const QString& title, QColor color, bool offerOpacity, std::function<void(const QColor&)> set,
                     QWidget* parent)
    : QAbstractButton(parent), title_(title), color_(color), offerOpacity_(offerOpacity), set_(std::move(set)) {
    setToolTip(title);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openChooser);
}

ColorWell::~ColorWell() {
    // The dialog belongs to the window, not to the well, so it has to be closed here. The QPointer
    // is null if it is already gone.
    if (chooser_) chooser_->close();
}

void ColorWell::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

void ColorWell::openChooser() {
    // A press while the chooser is open brings it forward instead of opening another.
    if (chooser_) {
        chooser_->raise();
        chooser_->activateWindow();
        return;
    }
    // A child of the window so it stays above it; it closes with the well.
    auto* dialog = new QColorDialog(color_, window());
    dialog->setWindowTitle(title_);
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setOption(QColorDialog::ShowAlphaChannel, offerOpacity_);
    dialog->setOption(QColorDialog::NoButtons);
    // Closing deletes the dialog, which clears the QPointer, so the next press creates a new one
    // with the current colour.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    // The handler holds a copy of the setter and so never reaches into the well.
    auto set = set_;
    connect(dialog, &QColorDialog::currentColorChanged, dialog, [set](const QColor& picked) {
        if (picked.isValid() && set) set(picked);
    });
    chooser_ = dialog;
    dialog->show();
}

QSize ColorWell::sizeHint() const {
    return {44, 24};
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(outer, 6, 6);
    painter.fillPath(frame, palette().color(QPalette::Button));
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.drawPath(frame);
    QPainterPath inner;
    inner.addRoundedRect(outer.adjusted(3, 3, -3, -3), 4, 4);
    QColor shown = color_;
    // The preview is drawn opaque; `color_` keeps its alpha, and the chooser starts from that.
    shown.setAlpha(255);
    painter.fillPath(inner, shown);
}

}  // namespace kivo
