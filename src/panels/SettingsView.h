#pragma once

#include <QTabWidget>
#include <QWidget>

class QFormLayout;
class QGroupBox;

#include <filesystem>
#include <optional>
#include <string>

#include "panels/PanelState.h"

namespace kivo {

// "0.1 (0)": the short version ("dev" when missing), then the build number
// in brackets ("0" when missing).
namespace AppVersion {
QString display(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);
QString display();
}  // namespace AppVersion

// The General tab: recording options, the shortcuts list and About.
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    // "Saved to" shows `library`, the folder recordings are kept in.
    GeneralSettings(PanelState& state, const std::filesystem::path& library, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 520}; }

private:
    void sync();
    PanelState& state_;
};

// The settings window: tabs General and (once signing in exists) Account.
// It opens on Account when nobody is signed in and that tab exists, else on
// General. Each opening brings it to the front; the first centres it on the
// pointer's screen. Ctrl+W closes it.
class SettingsView : public QTabWidget {
    Q_OBJECT
public:
    SettingsView(PanelState& state, const std::filesystem::path& library, QWidget* parent = nullptr);
    // Adds the Account tab (made by the account layer).
    void setAccountPage(QWidget* page);
    // "general" or "account".
    static QString initialTab(bool signedIn, bool hasAccountPage);
    void present();

private:
    PanelState& state_;
    QWidget* account_ = nullptr;
    bool placed_ = false;  // centred once, then where the user leaves it
};

// A titled group of the settings window with its form layout.
QGroupBox* settingsSection(const QString& title, QFormLayout*& form);
// Gives the labels of every section on a page the width of the widest, so the
// fields of all sections start at one edge.
void alignSections(QWidget* page);

// Shows the log file in the file manager (org.freedesktop.FileManager1),
// else opens its folder.
void revealFile(const QString& path);

}  // namespace kivo
