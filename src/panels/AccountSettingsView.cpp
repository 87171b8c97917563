/*
 * Builds the account settings page and keeps it in step with the signed-in account, the panel
 * choices and the stored settings. Two containers, one for each sign-in state, are created
 * together and sync() shows one of them; the share link section stays below both. User edits go
 * straight to the shared state or a settings store. Signing in or up runs as a coroutine: submit()
 * marks the form busy, and finish() ends that state and reports the outcome.
 */
#include "panels/AccountSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "cloud/AuthService.h"
#include "cloud/Backend.h"
#include "cloud/BackendError.h"
#include "cloud/UploadProfile.h"
#include "panels/PanelState.h"
#include "panels/SettingsView.h"
#include "platform/SettingsStore.h"
#include "platform/UserText.h"
#include "ui/Brand.h"
#include "ui/ButtonStyles.h"
#include "ui/FormRows.h"
#include "ui/Spinner.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {

// A hint under a setting, in the faint colour of placeholders.
QLabel* note(std::string_view text, const char* name) {
    // A throwaway label supplies the palette, since the real one needs its colour at creation.
    QLabel probe;
    auto* label = FormRows::note(QString::fromUtf8(text.data(), qsizetype(text.size())), TextStyle::footnote(),
                                 probe.palette().color(QPalette::PlaceholderText));
    label->setObjectName(name);
    return label;
}

QLabel* line(const QColor& color, const char* name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFont(TextStyle::footnote());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    // Starts hidden so that an empty line takes no room in the form; showLine reveals it.
    label->hide();
    return label;
}

void showLine(QLabel* label, const std::optional<std::string>& text) {
    label->setText(text ? QString::fromStdString(*text) : QString());
    // Visibility depends on whether a text was passed, so callers hide the line with nullopt, not
    // with an empty string.
    label->setVisible(text.has_value());
}

// Labels of the upload quality picker, in the order of the profiles.
const char* qualityLabel(UploadProfile profile) {
    switch (profile) {
        case UploadProfile::hd720:
            return "720p · about 15 MB a minute";
        case UploadProfile::hd1080:
            return "1080p · about 30 MB a minute";
        case UploadProfile::uhd4k:
            return "4K · about 90 MB a minute";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

}  // namespace

std::string AccountSettingsView::trimmedEmail(const std::string& typed) {
    const auto first = typed.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Only outer spaces and tabs go. With two leading blanks and four letters, first is 2 and the
    // last letter is at 5, so the length is 4.
    return typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
}

// The state, the service and both stores are held by reference and must outlive the view, while
// the configuration is kept as its own copy.
AccountSettingsView::AccountSettingsView(PanelState& state, AuthService& auth, SettingsStore& standard,
                                         SettingsStore& defaults, BackendConfig config, QWidget* parent)
    : QWidget(parent),
      state_(state),
      auth_(auth),
      standard_(standard),
      defaults_(defaults),
      config_(std::move(config)) {
    auto* column = new QVBoxLayout(this);

    // Signed in.
    signedIn_ = new QWidget;
    auto* inColumn = new QVBoxLayout(signedIn_);
    inColumn->setContentsMargins(0, 0, 0, 0);
    QFormLayout* account = nullptr;
    // The helper fills in the form pointer passed to it, which is null until then. The other
    // sections are built the same way.
    inColumn->addWidget(settingsSection("Signed in", account));
    account_ = new QLabel;
    account_->setObjectName("accountValue");
    account->addRow("Account", account_);
    auto* signOut = new QPushButton("Sign Out");
    signOut->setObjectName("signOutButton");
    signOut->setStyleSheet(QStringLiteral("color: #DC2626;"));
    // The page is not switched here; that happens in sync() when the service signals an account
    // change.
    connect(signOut, &QPushButton::clicked, this, [this] { auth_.signOut(); });
    account->addRow(signOut);
    QFormLayout* uploads = nullptr;
    inColumn->addWidget(settingsSection("Uploads", uploads));
    autoUpload_ = new QCheckBox("Upload automatically when I stop recording");
    autoUpload_->setObjectName("autoUploadToggle");
    connect(autoUpload_, &QCheckBox::toggled, this,
            [this](bool on) { state_.editChoices([&](PanelChoices& next) { next.autoUpload = on; }); });
    uploads->addRow(autoUpload_);
    quality_ = new QComboBox;
    quality_->setObjectName("uploadQualityPicker");
    // Each item carries the profile's raw value as its data. That value is what gets stored and
    // searched for, so labels can be reworded without touching saved settings.
    for (UploadProfile p : UploadProfiles::all)
        quality_->addItem(qualityLabel(p), QString::fromUtf8(UploadProfiles::rawValue(p).data()));
    // activated fires only for a user's choice, so sync() can set the index without writing the
    // setting back.
    connect(quality_, &QComboBox::activated, this, [this](int index) {
        defaults_.setString("uploadProfile", quality_->itemData(index).toString().toStdString());
    });
    uploads->addRow("Upload quality", quality_);
    uploads->addRow(note(UserText::uploadsAreCopies, "uploadsNote"));
    column->addWidget(signedIn_);

    // Signed out.
    signedOut_ = new QWidget;
    auto* outColumn = new QVBoxLayout(signedOut_);
    outColumn->setContentsMargins(0, 0, 0, 0);
    QFormLayout* form = nullptr;
    form_ = settingsSection("Sign in to KIVO", form);
    form_->setObjectName("accountForm");
    email_ = new QLineEdit;
    email_->setObjectName("emailField");
    form->addRow("Email", email_);
    password_ = new QLineEdit;
    password_->setObjectName("passwordField");
    password_->setEchoMode(QLineEdit::Password);
    form->addRow("Password", password_);
    error_ = line(QColor("#DC2626"), "errorLine");
    form->addRow(error_);
    message_ = line(Brand::blue(), "messageLine");
    form->addRow(message_);
    auto* row = new QHBoxLayout;
    auto* flip = new QPushButton;
    flip->setObjectName("switchButton");
    flip->setFlat(true);
    flip->setCursor(Qt::PointingHandCursor);
    flip->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; padding: 0; }").arg(Brand::blue().name()));
    switch_ = flip;
    connect(flip, &QPushButton::clicked, this, [this] {
        creating_ = !creating_;
        // Messages from the other mode would no longer fit the form, so both lines are cleared.
        showLine(error_, std::nullopt);
        showLine(message_, std::nullopt);
        syncForm();
    });
    row->addWidget(flip);
    row->addStretch(1);
    spinner_ = new Spinner;
    spinner_->setObjectName("workingSpinner");
    spinner_->hide();
    row->addWidget(spinner_);
    submit_ = new BlueButton("Sign In");
    submit_->setObjectName("submitButton");
    connect(submit_, &QAbstractButton::clicked, this, &AccountSettingsView::submit);
    row->addWidget(submit_);
    form->addRow(row);
    form->addRow(note(UserText::signedOutLocalOnly, "localOnlyNote"));
    outColumn->addWidget(form_);
    column->addWidget(signedOut_);
    auto refreshSubmit = [this] { syncForm(); };
    // The submit button depends on both fields, so every change to either one re-evaluates it.
    connect(email_, &QLineEdit::textChanged, this, refreshSubmit);
    connect(password_, &QLineEdit::textChanged, this, refreshSubmit);
    // Return submits while the button is enabled.
    for (QLineEdit* field : {email_, password_})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (submit_->isEnabled()) submit();
        });

    // Always last: the base of share links.
    QFormLayout* links = nullptr;
    column->addWidget(settingsSection("Share links", links));
    website_ = new QLineEdit(QString::fromStdString(standard_.string("siteURL").value_or("")));
    website_->setObjectName("websiteField");
    // With no address stored, the field stays empty and the configured one shows only as a hint.
    website_->setPlaceholderText(QString::fromStdString(config_.siteUrl));
    // Each keystroke is stored at once, and the example link follows. textEdited ignores text set
    // by code.
    connect(website_, &QLineEdit::textEdited, this, [this](const QString& text) {
        standard_.setString("siteURL", text.toStdString());
        syncLinkNote();
    });
    links->addRow("Website", website_);
    // Created empty because syncLinkNote() supplies the text in the first sync() below.
    linkNote_ = note("", "linkNote");
    links->addRow(linkNote_);
    column->addStretch(1);

    connect(&auth_, &AuthService::accountChanged, this, &AccountSettingsView::sync);
    connect(&state_, &PanelState::choicesChanged, this, &AccountSettingsView::sync);
    // Runs last because it touches widgets from all the sections, which must exist by now.
    sync();
}

// Safe to repeat at any time: it rereads every value from its source and leaves the typed email
// and password alone.
void AccountSettingsView::sync() {
    const bool signedIn = auth_.userID().has_value();
    signedIn_->setVisible(signedIn);
    signedOut_->setVisible(!signedIn);
    account_->setText(QString::fromStdString(auth_.email().value_or("")));
    {
        // Without the blocker, setChecked would emit toggled and write the value just read back
        // into the choices. The braces end the blocking right after it.
        const QSignalBlocker block(autoUpload_);
        autoUpload_->setChecked(state_.autoUpload());
    }
    quality_->setCurrentIndex(
        quality_->findData(QString::fromUtf8(UploadProfiles::rawValue(UploadProfiles::current(defaults_)).data())));
    syncForm();
    syncLinkNote();
}

void AccountSettingsView::syncForm() {
    form_->setTitle(creating_ ? "Create a KIVO account" : "Sign in to KIVO");
    switch_->setText(creating_ ? "I have an account" : "Create account");
    submit_->setText(creating_ ? "Sign Up" : "Sign In");
    // The captions differ in width, so the layout is told to ask for the button's size again.
    submit_->updateGeometry();
    spinner_->setVisible(working_);
    // Five password characters leave the button disabled and six enable it, provided an email is
    // typed and no request is running.
    submit_->setEnabled(!working_ && !email_->text().isEmpty() && password_->text().size() >= 6);
}

void AccountSettingsView::syncLinkNote() {
    linkNote_->setText(
        QString::fromStdString("Links look like " + Backend::siteUrl(standard_, config_) + "/v/abc123XYZ0."));
}

void AccountSettingsView::finish(const std::optional<std::string>& error, const std::optional<std::string>& message) {
    // Must come before syncForm(), which would otherwise keep the spinner visible and the button
    // disabled.
    working_ = false;
    // A failed attempt keeps the password so the user can retry without typing it again.
    if (!error) password_->clear();
    showLine(error_, error);
    if (message) showLine(message_, message);
    syncForm();
}

void AccountSettingsView::submit() {
    // Allows one request at a time; finish() opens the form again.
    if (working_) return;
    working_ = true;
    showLine(error_, std::nullopt);
    showLine(message_, std::nullopt);
    syncForm();
    const std::string typedEmail = trimmedEmail(email_->text().toStdString());
    // Unlike the email, the password is sent exactly as typed, since blanks may belong to it.
    const std::string typedPassword = password_->text().toStdString();
    // Becomes null if the view is destroyed while the request is pending, which is why it is
    // tested after each wait.
    QPointer<AccountSettingsView> self(this);
    // Everything arrives by value and nothing is captured: parameters are copied into the
    // coroutine's frame, while captures would die with this lambda when submit() returns. The
    // service is a raw pointer, so it must outlive the request.
    auto sending = [](QPointer<AccountSettingsView> view, AuthService* auth, bool creating, std::string email,
                      std::string password) -> QCoro::Task<void> {
        try {
            if (creating) {
                auto signingUp = auth->signUp(email, password);
                const bool confirm = co_await signingUp;
                if (!view) co_return;
                if (confirm) {
                    // Set before finish(), whose syncForm() then already shows the sign-in form
                    // that the message refers to.
                    view->creating_ = false;
                    view->finish(std::nullopt, "Check " + email + " for a confirmation link, then sign in here.");
                } else {
                    view->finish(std::nullopt, std::nullopt);
                }
            } else {
                auto signingIn = auth->signIn(email, password);
                co_await signingIn;
                if (view) view->finish(std::nullopt, std::nullopt);
            }
        } catch (const std::exception& e) {
            // A failure that arrives after the view is gone is dropped, as there is nowhere left
            // to show it.
            if (view)
                view->finish(BackendError::userSentence(e, " Check your connection and try again."), std::nullopt);
        }
    };
    // The coroutine starts at this call and outlives the task object. creating_ is passed as a
    // copy, so switching the form during the request does not change which call is made.
    auto running = sending(self, &auth_, creating_, typedEmail, typedPassword);
}

}  // namespace kivo
