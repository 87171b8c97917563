/*
 * Shows one recording in a player with a row of actions below it: edit, trim, rename, reveal,
 * delete and sharing. refresh() derives the whole row from the upload record, the sign-in state,
 * working_ and message_, so code that changes one of these calls it, or reaches it through a
 * signal, instead of touching the widgets. Trim, rename and delete run as coroutines on the
 * library: each sets working_, which disables the row, waits, checks that the detail still exists,
 * clears working_ and then reports a failure. Services in the context other than the library and
 * the player are tested for null before use.
 */
#include "panels/RecordingDetail.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "cloud/AuthService.h"
#include "cloud/UploadManager.h"
#include "panels/PlayerView.h"
#include "panels/UploadBadge.h"
#include "platform/Clipboard.h"
#include "platform/Log.h"
#include "platform/UserText.h"
#include "ui/ButtonStyles.h"
#include "ui/Icons.h"
#include "ui/Spinner.h"
#include "ui/WrappableText.h"

namespace kivo {

namespace {
QPushButton* plainButton(const QString& text, const QString& symbol, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // The icon is drawn in the parent's button text colour once, when the button is made.
    b->setIcon(Icons::symbol(symbol, 14, parent->palette().color(QPalette::ButtonText)));
    return b;
}
}  // namespace

RecordingDetail::ShareControl RecordingDetail::shareControlFor(const std::optional<UploadRecord>& record,
                                                               bool signedIn) {
    // Without a record the choice depends on being signed in; with one, sign-in no longer matters.
    // A failed upload offers a retry, and other states need no control because the badge and the
    // link button cover them.
    if (!record) return signedIn ? ShareControl::uploadAndGetLink : ShareControl::signInToShare;
    return record->state == UploadRecord::State::failed ? ShareControl::retry : ShareControl::none;
}

RecordingDetail::RecordingDetail(Recording recording, LibraryContext context, QWidget* parent)
    : QWidget(parent), recording_(std::move(recording)), context_(std::move(context)) {
    setObjectName("recordingDetail");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    player_ = new PlayerView(recording_.url, context_.player);
    // A plain child widget doesn't paint its own background, so without this the black Window
    // colour set below would not show.
    player_->setAutoFillBackground(true);
    QPalette black = player_->palette();
    black.setColor(QPalette::Window, Qt::black);
    player_->setPalette(black);
    column->addWidget(player_, 1);

    row_ = new QWidget;
    row_->setObjectName("actionRow");
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    column->addWidget(row_);

    auto* edit = new BlueButton("Edit", "wand.and.stars", row_);
    edit->setObjectName("editButton");
    edit->setToolTip("Open in the editor: auto-zoom, backdrop, cuts, export");
    auto* trim = plainButton("Trim", "scissors", "trimButton", row_);
    auto* rename = plainButton("Rename", "pencil", "renameButton", row_);
    auto* reveal = plainButton(QString::fromUtf8(UserText::showInFolder), "folder", "revealButton", row_);
    auto* del = plainButton("Delete", "trash", "deleteButton", row_);
    del->setIcon(Icons::symbol("trash", 14, QColor(255, 59, 48)));
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{edit, trim, rename, reveal, del})
        row->addWidget(b);
    row->addStretch(1);

    spinner_ = new Spinner(row_);
    spinner_->setFixedSize(16, 16);
    status_ = new QLabel(row_);
    status_->setObjectName("detailStatus");
    QPalette secondary = status_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    status_->setPalette(secondary);
    badge_ = new UploadBadge(row_);
    QFont body;
    body.setPixelSize(13);
    badge_->setFont(body);
    auto* copyLink = new BlueButton("Copy Link", "link", row_);
    copyLink->setObjectName("copyLinkButton");
    copyLink_ = copyLink;
    auto* upload = new BlueButton("Upload & Get Link", "square.and.arrow.up", row_);
    upload->setObjectName("uploadButton");
    upload_ = upload;
    auto* signIn = new BlueButton("Sign In to Share", "person.crop.circle", row_);
    signIn->setObjectName("signInToShareButton");
    signIn->setToolTip("Sign in or create a KIVO account to upload and get a link");
    signIn_ = signIn;
    retry_ = plainButton("Retry", "arrow.clockwise", "retryButton", row_);
    for (QWidget* w : std::initializer_list<QWidget*>{spinner_, status_, badge_, copyLink_, upload_, signIn_, retry_})
        row->addWidget(w);

    connect(edit, &QAbstractButton::clicked, this, &RecordingDetail::edit);
    connect(trim, &QAbstractButton::clicked, this, &RecordingDetail::trim);
    connect(rename, &QAbstractButton::clicked, this, &RecordingDetail::beginRename);
    connect(reveal, &QAbstractButton::clicked, this, &RecordingDetail::showInFolder);
    connect(del, &QAbstractButton::clicked, this, &RecordingDetail::beginDelete);
    // The record is read at the click and not captured, since it may have changed since the button
    // was shown.
    connect(copyLink_, &QAbstractButton::clicked, this, [this] {
        if (!context_.uploads) return;
        auto record = context_.uploads->record(UploadManager::keyFor(recording_.url));
        if (!record) return;
        if (auto link = context_.uploads->shareLink(*record)) copy(QString::fromStdString(*link));
    });
    // Both buttons lead to share(), which checks the sign-in state again, so a click on a button
    // that is out of date still takes the right path.
    connect(upload_, &QAbstractButton::clicked, this, &RecordingDetail::share);
    connect(signIn_, &QAbstractButton::clicked, this, &RecordingDetail::share);
    connect(retry_, &QAbstractButton::clicked, this, &RecordingDetail::retry);
    if (context_.uploads) connect(context_.uploads, &UploadManager::recordsChanged, this, &RecordingDetail::refresh);
    if (context_.auth) connect(context_.auth, &AuthService::accountChanged, this, &RecordingDetail::refresh);
    // Until this first call the share buttons, spinner and status would all be showing at once.
    refresh();
}

RecordingDetail::~RecordingDetail() = default;

QString RecordingDetail::displayName() const {
    return QString::fromStdString(recording_.url.stem().string());
}

bool RecordingDetail::signedIn() const {
    return context_.auth && context_.auth->userID().has_value();
}

QAbstractButton* RecordingDetail::shareControl() const {
    // isHidden() reports the widget's own setting, so this works before the window is shown, when
    // isVisible() would be false for all three. refresh() shows at most one of them.
    for (QAbstractButton* b : {upload_, signIn_, retry_})
        if (!b->isHidden()) return b;
    return nullptr;
}

void RecordingDetail::refresh() {
    std::optional<UploadRecord> record;
    if (context_.uploads) record = context_.uploads->record(UploadManager::keyFor(recording_.url));
    badge_->setRecord(record);
    // The right side dereferences both the record and the upload manager, so this relies on
    // offersLink() refusing an empty record. Without a manager the record is empty too.
    copyLink_->setVisible(offersLink(record) && context_.uploads->shareLink(*record));
    const ShareControl control = shareControlFor(record, signedIn());
    upload_->setVisible(control == ShareControl::uploadAndGetLink);
    signIn_->setVisible(control == ShareControl::signInToShare);
    retry_->setVisible(control == ShareControl::retry);
    // The stored error is shown as the tooltip, and cleared with the control so that an old reason
    // doesn't stay behind.
    retry_->setToolTip(control == ShareControl::retry ? QString::fromStdString(record->error.value_or("")) : QString());

    row_->setEnabled(!working_);
    spinner_->setVisible(working_.has_value());
    status_->setVisible(working_ || message_);
    // Running work hides the message, which returns when the work ends if nothing has cleared it.
    status_->setText(working_ ? *working_ : message_.value_or(QString()));
}

void RecordingDetail::setWorking(std::optional<QString> text) {
    working_ = std::move(text);
    refresh();
}

void RecordingDetail::edit() {
    if (context_.openEditor) context_.openEditor(recording_.url);
}

void RecordingDetail::trim() {
    // The range comes back through a callback, by which time the detail may have been destroyed.
    QPointer<RecordingDetail> self(this);
    player_->beginTrimming([self](std::optional<TrimBar::Range> range) {
        // Written as a negation so that NaN bounds are refused along with empty and reversed
        // ranges.
        if (!self || !range || !(range->end > range->start)) return;  // cancelled or empty: nothing
        self->player_->player().pause();
        const TimeRange chosen =
            TimeRange::fromStartEnd(MediaTime::fromSeconds(range->start, 600), MediaTime::fromSeconds(range->end, 600));
        // The task isn't awaited: it runs up to its first suspension here and goes on by itself
        // after the local handle is gone.
        auto running = self->runTrim(chosen);
    });
}

QCoro::Task<void> RecordingDetail::runTrim(TimeRange range) {
    QPointer<RecordingDetail> self(this);
    LibraryStore* library = context_.library;
    // Copied into the coroutine, because recording_ goes away with the detail while the library
    // may still be working on it.
    const Recording recording = recording_;
    setWorking(QString::fromUtf8("Trimming…"));
    std::optional<QString> failure;
    try {
        auto trimming = library->trim(recording, range);
        co_await trimming;
    } catch (const std::exception& e) {
        // The text is kept for later, as the alert may be raised only once the detail is known to
        // be alive.
        failure = QString::fromUtf8(e.what());
    }
    // A successful trim raises the library's revision, and the window makes
    // a new detail on the trimmed file: this one may be gone by now.
    if (!self) co_return;
    // From here on the code goes through self, which was checked after the wait. The row is
    // enabled again before an error is shown.
    self->setWorking(std::nullopt);
    if (failure) self->showError(*failure);
}

void RecordingDetail::beginRename() {
    // Asking again while a sheet exists brings that one back, with the text typed so far, instead
    // of stacking a second.
    if (renameSheet_) {
        renameSheet_->open();
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName("renameSheet");
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle("Rename recording");
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* headline = new QLabel("Rename recording");
    QFont bold = headline->font();
    bold.setPixelSize(13);
    bold.setWeight(QFont::DemiBold);
    headline->setFont(bold);
    renameField_ = new QLineEdit(displayName());
    renameField_->setObjectName("renameField");
    renameField_->setPlaceholderText("Name");
    renameField_->setFixedWidth(320);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("renameCancel");
    // Dialog buttons are auto-default, so Cancel could otherwise take over the Enter key from
    // Rename when focused.
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton("Rename");
    confirm->setObjectName("renameConfirm");
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addWidget(headline);
    column->addWidget(renameField_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, sheet, &QDialog::accept);
    // Closing deletes the dialog through the event loop, not at once, so the field can still be
    // read when accepted() arrives.
    connect(sheet, &QDialog::accepted, this, [this] { renameTo(renameField_->text()); });
    connect(sheet, &QObject::destroyed, this, [this] { renameField_ = nullptr; });
    renameSheet_ = sheet;
    // The old name is selected, so typing replaces it.
    renameField_->selectAll();
    sheet->open();
}

void RecordingDetail::renameTo(const QString& name) {
    auto running = runRename(name.toStdString());
}

// The name is taken by value so that it lives in the coroutine; the caller's string is a temporary
// that is gone after the first suspension.
QCoro::Task<void> RecordingDetail::runRename(std::string name) {
    QPointer<RecordingDetail> self(this);
    LibraryStore* library = context_.library;
    const Recording recording = recording_;
    // The actions wait meanwhile (its editor may be asked to save first),
    // and every way out ends the wait.
    setWorking(QString::fromUtf8("Renaming…"));
    std::optional<QString> failure;
    try {
        // The name goes to the library as typed, with no checks here; an exception from it ends up
        // in the error alert.
        auto renaming = library->rename(recording, std::move(name));
        co_await renaming;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    self->setWorking(std::nullopt);
    if (failure) self->showError(*failure);
}

void RecordingDetail::showInFolder() {
    if (context_.reveal) context_.reveal(recording_.url);
}

void RecordingDetail::beginDelete() {
    // As with renaming, a second request reopens the existing question.
    if (trashConfirmation_) {
        trashConfirmation_->open();
        return;
    }
    auto* box = new QMessageBox(this);
    box->setObjectName("trashConfirmation");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(
        WrappableText::breakable(QString::fromUtf8("Move “") + displayName() + QString::fromUtf8("” to the Trash?")));
    auto* move = box->addButton("Move to Trash", QMessageBox::DestructiveRole);
    move->setObjectName("moveToTrash");
    box->addButton(QMessageBox::Cancel);
    // Enter picks Cancel, so moving to the Trash takes a deliberate choice.
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, move](QAbstractButton* clicked) {
        // Compared by pointer, so Cancel, or Escape standing for it, just closes the box.
        if (clicked == move) moveToTrash();
    });
    trashConfirmation_ = box;
    box->open();
}

void RecordingDetail::moveToTrash() {
    auto running = runTrash();
}

QCoro::Task<void> RecordingDetail::runTrash() {
    QPointer<RecordingDetail> self(this);
    LibraryStore* library = context_.library;
    const Recording recording = recording_;
    // The row stays disabled until the library answers, which keeps a trim or rename from starting
    // on a file that is being moved.
    setWorking(QString::fromUtf8("Moving to the Trash…"));
    std::optional<QString> failure;
    try {
        auto trashing = library->trash(recording);
        co_await trashing;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // If the detail was removed during the wait, onDeleted isn't called either.
    if (!self) co_return;
    self->setWorking(std::nullopt);
    if (failure) {
        self->showError(*failure);
        co_return;
    }
    // Reached on success alone, and left to the end because the owner may react by replacing this
    // detail.
    if (self->onDeleted) self->onDeleted();
}

void RecordingDetail::showError(const QString& text) {
    errorText_ = text;
    if (errorAlert_) errorAlert_->close();
    auto* alert = new QMessageBox(this);
    alert->setObjectName("errorAlert");
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setText("Something went wrong");
    // A long name in quotes breaks where it must, inside the box.
    alert->setInformativeText(WrappableText::breakable(text));
    alert->addButton(QMessageBox::Ok);
    connect(alert, &QMessageBox::finished, this, [this] { errorText_.reset(); });
    errorAlert_ = alert;
    alert->open();
}

void RecordingDetail::copy(const QString& link) {
    Clipboard::setText(link.toStdString());
    // Stays in the status label until share() starts an upload and clears it; no timer removes it.
    message_ = QStringLiteral("Link copied");
    refresh();
}

void RecordingDetail::share() {
    // Someone signed out is sent to the settings, and so is a signed-in user when there is no
    // upload manager. Nothing is queued in either case, so the upload has to be asked for again
    // afterwards.
    if (signedIn() && context_.uploads) {
        // Clears "Link copied", which would otherwise stand beside the new upload's badge.
        message_.reset();
        context_.uploads->enqueue(recording_.url, true);
        refresh();
        return;
    }
    if (context_.showSettings) context_.showSettings();
}

void RecordingDetail::retry() {
    // There is no refresh() here: the row follows when the upload manager emits recordsChanged.
    if (context_.uploads) context_.uploads->enqueue(recording_.url, false);
}

}  // namespace kivo
