/*
 * Assembles form controls and rows from Qt widgets, setting the starting value before the callback
 * is connected and leaving the parenting of each result to its caller.
 */
#include "ui/FormRows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

#include "ui/TextStyle.h"

namespace kivo::FormRows {

QCheckBox* toggle(QCheckBox* box, bool on, std::function<void(bool)> set) {
    box->setChecked(on);
    // Listens to clicked because setChecked() emits toggled but never clicked. The callback is
    // stored in the connection and goes away with the box.
    QObject::connect(box, &QCheckBox::clicked, box, [set = std::move(set)](bool checked) { set(checked); });
    return box;
}

SegmentedControl* segmented(std::vector<SegmentedControl::Segment> segments, int selected,
                            std::function<void(int)> set) {
    auto* control = new SegmentedControl(std::move(segments));
    control->setSelected(selected);
    QObject::connect(control, &SegmentedControl::picked, control, [set = std::move(set)](int index) { set(index); });
    return control;
}

QWidget* titled(const QString& title, QWidget* control, TitleLook look) {
    const bool atRight = look == TitleLook::controlAtRight;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(atRight ? 6 : 8);
    auto* name = new QLabel(title);
    if (atRight) name->setFont(TextStyle::callout());
    layout->addWidget(name);
    if (atRight) layout->addStretch(1);
    // The layout hands the title and the control to the row, which then deletes them with itself.
    layout->addWidget(control);
    return row;
}

QLabel* note(const QString& text, const QFont& font, std::optional<QColor> color) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(font);
    if (color) {
        // Edits a copy of the label's palette, so its other colours stay as they were.
        QPalette tinted = label->palette();
        tinted.setColor(QPalette::WindowText, *color);
        label->setPalette(tinted);
    }
    return label;
}

}  // namespace kivo::FormRows
