/*
 * Dresses the shared form rows in the inspector's fonts, colours and title position, and builds
 * the pop-up, the left-aligned holder and the file chooser directly. Each callback is moved into
 * the control or its signal connection, so it needs no other owner. The pop-up and the holder are
 * created without a parent and belong to whoever puts them into a layout.
 */
#include "editor_ui/InspectorParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>

#include "editor_ui/WrappingCheckBox.h"
#include "ui/Brand.h"
#include "ui/FormRows.h"
#include "ui/SegmentedControl.h"
#include "ui/TextStyle.h"

namespace kivo::InspectorParts {

namespace {
constexpr auto rowLook = FormRows::TitleLook::controlAtRight;
}  // namespace

QLabel* note(const QString& text) {
    // No widget is at hand to ask for its palette, so a throwaway label supplies the one labels
    // get.
    QLabel probe;
    return FormRows::note(text, TextStyle::caption(), Brand::secondary(probe.palette()));
}

QLabel* warning(const QString& text) {
    return FormRows::note(text, TextStyle::caption(), QColor(255, 149, 0));
}

QCheckBox* toggle(const QString& title, bool on, std::function<void(bool)> set) {
    auto* box = new WrappingCheckBox(title);
    box->setFont(TextStyle::callout());
    return FormRows::toggle(box, on, std::move(set));
}

QWidget* segmented(const QString& title, const QStringList& labels, int selected, std::function<void(int)> set,
                   SegmentedControl** control) {
    std::vector<SegmentedControl::Segment> segments;
    for (const QString& label : labels) segments.push_back({label, QString()});
    auto* picker = FormRows::segmented(std::move(segments), selected, std::move(set));
    // The caller gets the picker itself even when the returned widget is the titled row around it.
    if (control) *control = picker;
    if (title.isEmpty()) return picker;
    return FormRows::titled(title, picker, rowLook);
}

QComboBox* popup(const QStringList& labels, int selected, std::function<void(int)> set) {
    auto* box = new QComboBox;
    box->addItems(labels);
    box->setCurrentIndex(selected);
    // activated fires only for a choice by the user, so setting the index from code does not call
    // set.
    QObject::connect(box, &QComboBox::activated, box, [set = std::move(set)](int index) { set(index); });
    return box;
}

QWidget* titledRow(const QString& title, QWidget* trailing) {
    return FormRows::titled(title, trailing, rowLook);
}

QWidget* leading(QWidget* control) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(control);
    // Takes up the spare width, which the layout would otherwise offer to the control.
    row->addStretch(1);
    return holder;
}

void chooseFile(QWidget* owner, const QString& title, const QString& filter,
                std::function<void(const std::filesystem::path&)> chosen) {
    auto* dialog = new QFileDialog(owner, title, QString(), filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog is on the heap and outlives this call, so closing it has to free it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // owner is both the dialog's parent and the context of this connection, so chosen cannot run
    // once owner is destroyed.
    QObject::connect(dialog, &QFileDialog::fileSelected, owner, [chosen = std::move(chosen)](const QString& file) {
        if (!file.isEmpty()) chosen(std::filesystem::path(file.toStdString()));
    });
    dialog->open();
}

QString times(double value) {
    return QString::asprintf("%.1f×", value);
}

QString seconds(double value) {
    return QString::asprintf("%.1f s", value);
}

}  // namespace kivo::InspectorParts
