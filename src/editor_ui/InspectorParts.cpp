#include "editor_ui/InspectorParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "editor_ui/WrappingCheckBox.h"
#include "ui/Brand.h"
#include "ui/SegmentedControl.h"
#include "ui/TextStyle.h"

namespace kivo::InspectorParts {

namespace {
QLabel* captionLabel(const QString& text, const QColor& color) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(TextStyle::caption());
    QPalette tinted = label->palette();
    tinted.setColor(QPalette::WindowText, color);
    label->setPalette(tinted);
    return label;
}
}  // namespace

QLabel* note(const QString& text) {
    QLabel probe;
    return captionLabel(text, Brand::secondary(probe.palette()));
}

QLabel* warning(const QString& text) {
    return captionLabel(text, QColor(255, 149, 0));
}

QCheckBox* toggle(const QString& title, bool on, std::function<void(bool)> set) {
    auto* box = new WrappingCheckBox(title);
    box->setFont(TextStyle::callout());
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::clicked, box, [set = std::move(set)](bool checked) { set(checked); });
    return box;
}

QWidget* segmented(const QString& title, const QStringList& labels, int selected, std::function<void(int)> set,
                   SegmentedControl** control) {
    std::vector<SegmentedControl::Segment> segments;
    for (const QString& label : labels) segments.push_back({label, QString()});
    auto* picker = new SegmentedControl(std::move(segments));
    picker->setSelected(selected);
    QObject::connect(picker, &SegmentedControl::picked, picker, [set = std::move(set)](int index) { set(index); });
    if (control) *control = picker;
    if (title.isEmpty()) return picker;
    return titledRow(title, picker);
}

QComboBox* popup(const QStringList& labels, int selected, std::function<void(int)> set) {
    auto* box = new QComboBox;
    box->addItems(labels);
    box->setCurrentIndex(selected);
    QObject::connect(box, &QComboBox::activated, box, [set = std::move(set)](int index) { set(index); });
    return box;
}

QWidget* titledRow(const QString& title, QWidget* trailing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* name = new QLabel(title);
    name->setFont(TextStyle::callout());
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(trailing);
    return row;
}

void chooseFile(QWidget* owner, const QString& title, const QString& filter,
                std::function<void(const std::filesystem::path&)> chosen) {
    auto* dialog = new QFileDialog(owner, title, QString(), filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
