/*
 * Shows the export choices with the resulting size and starts the export. A pick in a control is
 * written to the settings at once, and refresh() then sets the controls and the size line from
 * what the settings hold. startExport() reads the same settings, so the sheet keeps no copy of the
 * choices that could differ. Cancel starts no export but leaves the picks stored.
 */
#include "editor_ui/ExportSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "editor/EditorSession.h"
#include "editor_ui/ExportChoices.h"
#include "platform/SettingsStore.h"
#include "platform/UserText.h"
#include "ui/Brand.h"
#include "ui/ButtonStyles.h"
#include "ui/SegmentedControl.h"
#include "ui/TextStyle.h"

namespace kivo {

ExportSheet::ExportSheet(EditorSession& session, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), session_(session), settings_(settings) {
    setWindowTitle(QStringLiteral("Export video"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Export video"));
    title->setFont(TextStyle::headline());
    column->addWidget(title);

    auto* form = new QFormLayout;
    resolution_ = new QComboBox;
    for (const auto& option : ExportChoices::resolutions()) resolution_->addItem(option.label, option.value);
    form->addRow(QStringLiteral("Resolution"), resolution_);
    std::vector<SegmentedControl::Segment> rates;
    for (const auto& option : ExportChoices::frameRates()) rates.push_back({option.label, QString()});
    frameRate_ = new SegmentedControl(std::move(rates));
    form->addRow(QStringLiteral("Frame rate"), frameRate_);
    format_ = new QComboBox;
    for (const auto& option : ExportChoices::formats())
        format_->addItem(option.label, QString::fromStdString(option.value));
    form->addRow(QStringLiteral("Format"), format_);
    size_ = new QLabel;
    form->addRow(QStringLiteral("Size"), size_);
    column->addLayout(form);

    const QString where = QStringLiteral("Saved to %1 › KIVO › Exports. The original recording isn't changed.")
                              .arg(QString::fromUtf8(UserText::moviesFolderName.data(),
                                                     static_cast<int>(UserText::moviesFolderName.size())));
    auto* note = new QLabel(where);
    note->setWordWrap(true);
    note->setFont(TextStyle::caption());
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, Brand::secondary(palette()));
    note->setPalette(secondary);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    // A QPushButton in a dialog is auto-default and would take Return for itself while it has the
    // focus; here Return is meant to export.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    export_ = new BlueButton(QStringLiteral("Export"));
    buttons->addWidget(export_);
    column->addLayout(buttons);

    // activated comes only from the user's pick, not from setCurrentIndex(), so refresh() never
    // writes back. The items were added in table order, which makes the index valid for the table:
    // 2 stores 1440.
    connect(resolution_, &QComboBox::activated, this, [this](int index) {
        settings_.setNumber(ExportChoices::shortSideKey, ExportChoices::resolutions()[index].value);
        refresh();
    });
    connect(frameRate_, &SegmentedControl::picked, this, [this](int index) {
        settings_.setInteger(ExportChoices::fpsKey, ExportChoices::frameRates()[index].value);
        refresh();
    });
    connect(format_, &QComboBox::activated, this, [this](int index) {
        settings_.setString(ExportChoices::codecKey, ExportChoices::formats()[index].value);
        refresh();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(export_, &QAbstractButton::clicked, this, &ExportSheet::startExport);
    // An edit can change the canvas or the length while the sheet is open, and the size line has
    // to follow.
    connect(&session_, &EditorSession::projectChanged, this, &ExportSheet::refresh);
    refresh();
}

void ExportSheet::refresh() {
    const ExportChoices choices = ExportChoices::read(settings_);
    {
        const QSignalBlocker quiet(resolution_);
        // findData() finds a row here because read() returns only a short side from the same table
        // or the default 1080, which is in it.
        resolution_->setCurrentIndex(resolution_->findData(choices.shortSide));
    }
    for (std::size_t i = 0; i < ExportChoices::frameRates().size(); ++i) {
        // The control is set by position, so the rate is looked up in the table: 60 selects index
        // 1.
        if (ExportChoices::frameRates()[i].value == choices.fps) frameRate_->setSelected(static_cast<int>(i));
    }
    {
        const QSignalBlocker quiet(format_);
        format_->setCurrentIndex(choices.isHEVC() ? 1 : 0);
    }
    const EditProject& project = session_.project();
    // The canvas size depends on the chosen short side and on the source's size, so it is worked
    // out again at each refresh.
    const auto canvas =
        project.canvas.size(choices.shortSide, session_.sourceSize().width(), session_.sourceSize().height());
    size_->setText(ExportChoices::sizeLine(QSizeF(canvas.width, canvas.height), project.outputDuration()));
}

void ExportSheet::startExport() {
    // The session ignores this while an earlier export runs; the sheet closes
    // all the same.
    session_.exportMovie(ExportChoices::read(settings_).options());
    // EditorView sets WA_DeleteOnClose, so this also disposes of the sheet; the next request
    // builds a new one, filled from the settings.
    accept();
}

// Return and Enter export when the focused control leaves the key to the dialog. They are not
// passed on, so QDialog can't press a default button as well. Other keys keep their usual meaning,
// such as Escape for reject().
void ExportSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        startExport();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kivo
