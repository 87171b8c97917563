#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace kivo {

class BlueButton;
class EditorSession;
class SegmentedControl;
class SettingsStore;

// The export dialog, attached to the editor window: resolution, frame rate
// and format (remembered in the settings as soon as they change), the size
// and length of the file to be written, and Export, which hands the job to
// the session and closes. Main thread.
class ExportSheet : public QDialog {
    Q_OBJECT
public:
    ExportSheet(EditorSession& session, SettingsStore& settings, QWidget* parent = nullptr);

    QComboBox* resolution() const { return resolution_; }
    SegmentedControl* frameRate() const { return frameRate_; }
    QComboBox* format() const { return format_; }
    QLabel* sizeLabel() const { return size_; }
    QPushButton* cancelButton() const { return cancel_; }
    BlueButton* exportButton() const { return export_; }

    void startExport();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    EditorSession& session_;
    SettingsStore& settings_;
    QComboBox* resolution_;
    SegmentedControl* frameRate_;
    QComboBox* format_;
    QLabel* size_;
    QPushButton* cancel_;
    BlueButton* export_;
};

}  // namespace kivo
