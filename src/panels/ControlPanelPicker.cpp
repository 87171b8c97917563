#include "panels/ControlPanelPicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace kivo {

// Draws the open list's rows as the combo box's own menu-like rows, each
// label shortened to the row's width. The rest (sizes, events) is left to
// the delegate it replaces.
class ControlPanelPicker::RowPainter : public QAbstractItemDelegate {
public:
    RowPainter(ControlPanelPicker* picker, QAbstractItemDelegate* usual)
        : QAbstractItemDelegate(picker), picker_(picker), usual_(usual) {}

    // The style's option for the row in `rect`, its label shortened to fit
    // (and that label, unescaped, in `shown`).
    QStyleOptionMenuItem option(const QModelIndex& index, QStyle::State state, const QRect& rect,
                                QString* shown = nullptr) const {
        QStyleOptionMenuItem item;
        item.palette = picker_->view()->palette().resolve(QApplication::palette("QMenu"));
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if (foreground.canConvert<QBrush>()) {
            const QBrush brush = qvariant_cast<QBrush>(foreground);
            for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                item.palette.setBrush(role, brush);
        }
        item.state = picker_->window()->isActiveWindow() ? QStyle::State_Active : QStyle::State_None;
        if ((state & QStyle::State_Enabled) && (index.flags() & Qt::ItemIsEnabled))
            item.state |= QStyle::State_Enabled;
        else
            item.palette.setCurrentColorGroup(QPalette::Disabled);
        if (state & QStyle::State_Selected) item.state |= QStyle::State_Selected;
        item.checkType = QStyleOptionMenuItem::NonExclusive;
        item.checked = picker_->currentIndex() == index.row();
        item.menuItemType = QStyleOptionMenuItem::Normal;
        item.icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        item.maxIconWidth = picker_->iconSize().width() + 4;
        item.reservedShortcutWidth = 0;
        item.rect = rect;
        item.menuRect = rect;
        const QVariant font = index.data(Qt::FontRole);
        item.font = font.isValid() ? qvariant_cast<QFont>(font) : picker_->font();
        item.fontMetrics = QFontMetrics(item.font);
        // What the style adds around a label (check, icon, margins), found
        // from the whole label's row; the label gets the rest.
        const QString label = index.data(Qt::DisplayRole).toString();
        const int labelWidth = int(std::ceil(QFontMetricsF(item.font).horizontalAdvance(label)));
        item.text = QString(label).replace(u'&', QStringLiteral("&&"));
        const QSize whole = picker_->style()->sizeFromContents(QStyle::CT_MenuItem, &item,
                                                               QSize(labelWidth, item.fontMetrics.height()), picker_);
        QString fits = label;
        if (whole.width() > rect.width()) {
            fits = fitted(label, item.font, std::max(0, rect.width() - (whole.width() - labelWidth)));
            item.text = QString(fits).replace(u'&', QStringLiteral("&&"));
        }
        if (shown) *shown = fits;
        return item;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& viewOption, const QModelIndex& index) const override {
        const QStyleOptionMenuItem item = option(index, viewOption.state, viewOption.rect);
        painter->fillRect(viewOption.rect, item.palette.window());
        picker_->style()->drawControl(QStyle::CE_MenuItem, &item, painter, picker_);
    }
    QSize sizeHint(const QStyleOptionViewItem& viewOption, const QModelIndex& index) const override {
        return usual_->sizeHint(viewOption, index);
    }
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& viewOption,
                     const QModelIndex& index) override {
        return usual_->editorEvent(event, model, viewOption, index);
    }

private:
    ControlPanelPicker* picker_;
    QAbstractItemDelegate* usual_;  // the combo box's own, kept for sizes and events
};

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
        view()->setItemDelegate(new RowPainter(this, view()->itemDelegate()));
    }
    // Qt widens the list to its longest row, up to the whole screen; held
    // to the picker's width, the rows are shortened instead (RowPainter).
    const int width = listWidth();
    list_->setMaximumWidth(width);
    QComboBox::showPopup();
    // Placed for the wider list it would have been, it may have moved left
    // to stay on the screen: back under the picker.
    const QRect screen = list_->screen() ? list_->screen()->availableGeometry() : QRect();
    int left = mapToGlobal(QPoint(0, 0)).x();
    if (screen.isValid()) left = std::clamp(left, screen.left(), std::max(screen.left(), screen.right() + 1 - width));
    if (list_->x() != left && list_->width() <= width) list_->move(left, list_->y());
}

int ControlPanelPicker::listWidth() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect list = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxListBoxPopup, this);
    return std::max(list.width(), width());
}

QString ControlPanelPicker::shownRow(int row) const {
    auto* painter = list_ ? dynamic_cast<RowPainter*>(view()->itemDelegate()) : nullptr;
    const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
    if (!painter || !index.isValid()) return {};
    // The row spans the list's viewport, as when it is drawn.
    const QRect rect(0, 0, view()->viewport()->width(), view()->visualRect(index).height());
    QString shown;
    painter->option(index, QStyle::State_Enabled, rect, &shown);
    return shown;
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
