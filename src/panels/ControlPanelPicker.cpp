#include "panels/ControlPanelPicker.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <cmath>

namespace kivo {

ControlPanelPicker::ControlPanelPicker(QWidget* parent) : QComboBox(parent) {}

bool ControlPanelPicker::eventFilter(QObject* watched, QEvent* event) {
    if (list_ && watched == list_ && event->type() == QEvent::Hide) emit listClosed();
    return QComboBox::eventFilter(watched, event);
}

bool ControlPanelPicker::listOpen() const {
    return list_ && list_->isVisible();
}

bool ControlPanelPicker::waitingToOpen() const {
    // Long after the click the list no longer opens by itself.
    return openAsked_.isValid() && !openAsked_.hasExpired(openWait) && !listOpen();
}

void ControlPanelPicker::showPopup() {
    if (!listOpen()) emit listOpening();
    if (count() == 0) {
        openAsked_.start();
        return;
    }
    openAsked_.invalidate();
    openList();
}

void ControlPanelPicker::openList() {
    if (!list_) {
        // The list's frame is made with the view, when first opened (a
        // panel's pickers are made at launch); it says when the list
        // closes, however it was closed (a pick, Escape, a click elsewhere).
        list_ = view()->window();
        list_->installEventFilter(this);
    }
    QComboBox::showPopup();
}

void ControlPanelPicker::setRows(const Rows& rows, const QVariant& current) {
    const bool open = listOpen();
    const int before = count();
    // Rows that went first, then the new order row by row: a row that
    // stays is only relabelled, so the list doesn't jump under the pointer.
    for (int i = count() - 1; i >= 0; --i) {
        const QVariant tag = itemData(i);
        bool kept = false;
        for (const auto& row : rows) kept = kept || row.second == tag;
        if (!kept) removeItem(i);
    }
    for (int i = 0; i < int(rows.size()); ++i) {
        const auto& [label, tag] = rows[size_t(i)];
        const int at = findData(tag);
        if (at == i) {
            setItemText(i, label);
        } else {
            if (at > i) removeItem(at);
            insertItem(i, label, tag);
        }
        setItemData(i, label, Qt::ToolTipRole);
    }
    while (count() > int(rows.size())) removeItem(count() - 1);
    setCurrentIndex(current.isValid() ? findData(current) : -1);
    if (waitingToOpen() && count() > 0) {
        openAsked_.invalidate();
        openList();
    } else if (open && count() != before && count() > 0) {
        // An open list takes the height of its new rows.
        openList();
    }
    update();
}

int ControlPanelPicker::labelRoom() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the label one pixel in from each side of the field.
    return std::max(0, field.width() - 2);
}

QString ControlPanelPicker::fitted(const QString& text, const QFont& font, int room) {
    const QFontMetricsF metrics(font);
    auto fits = [&](const QString& t) { return std::ceil(metrics.horizontalAdvance(t)) <= room; };
    if (fits(text)) return text;
    QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    // The elided text is measured with fractions too; a last fraction over
    // costs one more character.
    for (qreal less = 1; !fits(shown) && less < room; ++less)
        shown = metrics.elidedText(text, Qt::ElideRight, room - less);
    return shown;
}

QString ControlPanelPicker::shownText() const {
    return fitted(currentText(), font(), labelRoom());
}

void ControlPanelPicker::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace kivo
