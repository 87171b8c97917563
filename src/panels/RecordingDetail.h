#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "cloud/UploadRecord.h"
#include "library/LibraryStore.h"
#include "panels/LibraryContext.h"
#include "panels/TrimBar.h"

#include <QDialog>
#include <QMessageBox>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace kivo {

class PlayerView;
class Spinner;
class UploadBadge;

// One recording of the library: its player above a row of actions (edit,
// trim, rename, show in folder, delete, upload state, copy link, share).
// Holds only passing state; every change goes through the library store and
// the upload queue. Failures of rename, trash and trim show in one alert.
class RecordingDetail : public QWidget {
    Q_OBJECT
public:
    // The control at the end of the action row, by the upload record and
    // whether someone is signed in.
    enum class ShareControl { uploadAndGetLink, signInToShare, retry, none };
    static ShareControl shareControlFor(const std::optional<UploadRecord>& record, bool signedIn);
    // "Copy Link" shows once the record has a slug, whatever its state.
    static bool offersLink(const std::optional<UploadRecord>& record) { return record && record->slug; }

    RecordingDetail(Recording recording, LibraryContext context, QWidget* parent = nullptr);
    ~RecordingDetail() override;

    const Recording& recording() const { return recording_; }
    // The file name without its extension.
    QString displayName() const;

    // The actions, as the buttons call them.
    void edit();
    void trim();
    void beginRename();
    void showInFolder();
    void beginDelete();
    void copy(const QString& link);
    void share();
    void retry();

    // Called after the recording went to the trash.
    std::function<void()> onDeleted;

    PlayerView* playerView() const { return player_; }
    const std::optional<QString>& working() const { return working_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    QDialog* renameSheet() const { return renameSheet_; }
    QLineEdit* renameField() const { return renameField_; }
    QMessageBox* trashConfirmation() const { return trashConfirmation_; }
    QMessageBox* errorAlert() const { return errorAlert_; }
    QWidget* actionRow() const { return row_; }
    // The share control shown now: "Upload & Get Link", "Sign In to Share",
    // "Retry" or nothing.
    QAbstractButton* shareControl() const;

private:
    void refresh();
    void setWorking(std::optional<QString> text);
    void showError(const QString& text);
    void renameTo(const QString& name);
    void moveToTrash();
    QCoro::Task<void> runTrim(TimeRange range);
    QCoro::Task<void> runRename(std::string name);
    QCoro::Task<void> runTrash();
    bool signedIn() const;

    Recording recording_;
    LibraryContext context_;
    std::optional<QString> working_;
    std::optional<QString> message_;
    std::optional<QString> errorText_;

    PlayerView* player_;
    QWidget* row_;
    Spinner* spinner_;
    QLabel* status_;
    UploadBadge* badge_;
    QAbstractButton* copyLink_;
    QAbstractButton* upload_;
    QAbstractButton* signIn_;
    QAbstractButton* retry_;
    QPointer<QDialog> renameSheet_;
    QLineEdit* renameField_ = nullptr;
    QPointer<QMessageBox> trashConfirmation_;
    QPointer<QMessageBox> errorAlert_;
};

}  // namespace kivo
