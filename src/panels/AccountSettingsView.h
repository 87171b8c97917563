#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "platform/BackendConfig.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QAbstractButton;

namespace kivo {

class AuthService;
class BlueButton;
class PanelState;
class SettingsStore;
class Spinner;

// The Account tab of the settings window. Signed in: the account, Sign Out
// and the upload options; signed out: the sign-in and sign-up form. Always
// last: the website that share links are built from. Main thread.
class AccountSettingsView : public QWidget {
    Q_OBJECT
public:
    // All references must outlive the view. `standard` holds "siteURL",
    // `defaults` "uploadProfile".
    AccountSettingsView(PanelState& state, AuthService& auth, SettingsStore& standard, SettingsStore& defaults,
                        BackendConfig config, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 420}; }

    // Sends the form: signs up while creating an account, else signs in.
    void submit();
    bool working() const { return working_; }

    // The e-mail as sent: blanks and tabs trimmed at both ends.
    static std::string trimmedEmail(const std::string& typed);

private:
    void sync();
    void syncForm();
    void syncLinkNote();
    void finish(const std::optional<std::string>& error, const std::optional<std::string>& message);

    PanelState& state_;
    AuthService& auth_;
    SettingsStore& standard_;
    SettingsStore& defaults_;
    BackendConfig config_;
    bool creating_ = false;
    bool working_ = false;

    QWidget* signedIn_ = nullptr;
    QWidget* signedOut_ = nullptr;
    QLabel* account_ = nullptr;
    QCheckBox* autoUpload_ = nullptr;
    QComboBox* quality_ = nullptr;
    QGroupBox* form_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* message_ = nullptr;
    QAbstractButton* switch_ = nullptr;
    Spinner* spinner_ = nullptr;
    BlueButton* submit_ = nullptr;
    QLineEdit* website_ = nullptr;
    QLabel* linkNote_ = nullptr;
};

}  // namespace kivo
