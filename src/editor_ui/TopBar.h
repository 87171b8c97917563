#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kivo {

class BlueButton;
class ElidedLabel;
class EditorSession;
class ShareAccess;

// The editor's top row: the recording's name, the export's progress or
// outcome, Export (opens the sheet) and Share (hands the edit to the upload
// queue). Redraws from the session's signals. Main thread.
class TopBar : public QWidget {
    Q_OBJECT
public:
    // `share` may be null (no application state): Share then stays disabled.
    TopBar(EditorSession& session, ShareAccess* share, QWidget* parent = nullptr);

    // For tests: the controls as the user sees them.
    QPushButton* exportButton() const { return export_; }
    BlueButton* shareButton() const { return shareButton_; }
    QPushButton* revealButton() const { return reveal_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* percentLabel() const { return percent_; }
    // "Couldn't save your changes: <reason>" while the newest save failed.
    ElidedLabel* saveErrorLabel() const { return saveError_; }
    QProgressBar* progressBar() const { return progress_; }

signals:
    void exportRequested();

private:
    void refresh();
    void share();

    EditorSession& session_;
    QPointer<ShareAccess> shareAccess_;  // the application's; may go first at exit
    std::optional<std::string> shareStatus_;
    ElidedLabel* name_;
    ElidedLabel* saveError_;
    QProgressBar* progress_;
    QLabel* percent_;
    QLabel* status_;
    QPushButton* reveal_;
    QPushButton* export_;
    BlueButton* shareButton_;
};

}  // namespace kivo
