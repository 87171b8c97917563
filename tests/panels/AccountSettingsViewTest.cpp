// The Account tab against the stand-in backend: the form's rules, sign-in,
// sign-up with confirmation, errors, and the settings it keeps.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "../cloud/MemorySecretStore.h"
#include "FakePanelState.h"
#include "cloud/AuthService.h"
#include "doubles/StandIn.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "panels/AccountSettingsView.h"
#include "platform/SettingsStore.h"
#include "ui/ButtonStyles.h"

using namespace kivo;

namespace {

// Each test gets a new fixture, hence new settings, session and view, while the server is put back
// to a known state by hand. SetUp runs after the members are built, so the view already exists
// when the server is reset.
class AccountSettingsViewTest : public test::StandInSuite {
protected:
    void SetUp() override {
        server->reset();
        // Sign-up confirmation is off unless a test turns it on.
        server->control("config", {{"confirm_signup", false}});
    }

    template <class T>
    T* find(const char* name) {
        // ASSERT cannot be used in a function that returns a value, so a missing widget is
        // recorded with its name here and a null pointer is returned.
        auto* w = view.findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    void type(const char* email, const char* password) {
        find<QLineEdit>("emailField")->setText(email);
        find<QLineEdit>("passwordField")->setText(password);
    }
    // Runs until the view has finished its request. It depends on submit marking the view as
    // working before it returns; otherwise the wait would end at once and the checks would run
    // before the reply.
    bool settle() {
        return test::spinUntil([this] { return !view.working(); });
    }

    // The order of these members matters. The directory comes before the settings files in it, the
    // keychain and settings before the service that uses them, and the view last. Destruction runs
    // backwards, so the view goes while everything it was given still exists.
    test::TempDir dir;
    test::FakePanelState state;
    Keychain keychain{"com.brasko.kivo.auth.test", std::make_unique<test::MemorySecretStore>()};
    // The two stores are kept apart so that tests can tell where a setting lands: the website
    // address goes to the first, the upload profile to the second.
    SettingsStore standard{dir / "standard.conf"};
    SettingsStore defaults{dir / "suite.conf"};
    AuthService auth{server->http(), keychain, defaults, server->config()};
    AccountSettingsView view{state, auth, standard, defaults, server->config()};
};

TEST_F(AccountSettingsViewTest, SignInIsEnabledOnlyForAnAddressAndSixCharacters) {
    view.show();
    EXPECT_EQ(find<QGroupBox>("accountForm")->title(), "Sign in to KIVO");
    auto* submit = find<BlueButton>("submitButton");
    EXPECT_EQ(submit->text(), "Sign In");
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"", "123456", false}, {"a@b.c", "12345", false}, {"a@b.c", "123456", true}};
    for (const auto& [email, password, enabled] : rows) {
        // Calling setText emits textChanged, so the button has to be up to date as soon as the
        // fields are filled, without a click or a wait.
        type(email, password);
        EXPECT_EQ(submit->isEnabled(), enabled) << email << " / " << password;
    }
    // Switching modes relabels the existing button instead of building a new form, which is why
    // the pointer taken earlier is still used afterwards.
    find<QPushButton>("switchButton")->click();
    EXPECT_EQ(find<QGroupBox>("accountForm")->title(), "Create a KIVO account");
    EXPECT_EQ(submit->text(), "Sign Up");
    EXPECT_EQ(find<QPushButton>("switchButton")->text(), "I have an account");
    find<QPushButton>("switchButton")->click();
    EXPECT_EQ(submit->text(), "Sign In");
}

TEST_F(AccountSettingsViewTest, AWrongPasswordShowsTheServersSentenceAndKeepsTheFields) {
    // The view has to be shown, because isVisible is false for a child whose window is hidden.
    view.show();
    type(" ada@example.com\t", "wrong-password");
    // Pressing Return in the password field has to submit just as the button does.
    emit find<QLineEdit>("passwordField")->returnPressed();
    ASSERT_TRUE(settle());
    EXPECT_EQ(find<QLabel>("errorLine")->text(), "Invalid login credentials");
    EXPECT_TRUE(find<QLabel>("errorLine")->isVisible());
    EXPECT_EQ(find<QLineEdit>("passwordField")->text(), "wrong-password");
    // Surrounding blanks are removed only from what is sent; the field keeps the text exactly as
    // typed.
    EXPECT_EQ(find<QLineEdit>("emailField")->text(), " ada@example.com\t");
    EXPECT_EQ(server->requests("token-password").back()["headers"].value("content-type", ""), "application/json");
}

TEST_F(AccountSettingsViewTest, SigningInShowsTheAccountAndTheUploadOptions) {
    view.show();
    type("  ada@example.com ", test::StandIn::password);
    view.submit();
    ASSERT_TRUE(settle());
    // The account carries the trimmed address, not the field's text with its blanks.
    EXPECT_EQ(auth.email(), "ada@example.com");
    EXPECT_TRUE(find<QLabel>("accountValue")->isVisible());
    EXPECT_EQ(find<QLabel>("accountValue")->text(), "ada@example.com");
    EXPECT_TRUE(find<QLineEdit>("passwordField")->text().isEmpty());

    auto* quality = find<QComboBox>("uploadQualityPicker");
    EXPECT_EQ(quality->currentText(), "1080p · about 30 MB a minute");
    quality->setCurrentIndex(0);
    // Changing the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it itself.
    emit quality->activated(0);
    EXPECT_EQ(defaults.string("uploadProfile"), "hd720");
    // Reading the state first makes this a real change, since setChecked emits nothing when the
    // value stays the same. The next check shows that it started switched on.
    find<QCheckBox>("autoUploadToggle")->setChecked(!state.autoUpload());
    EXPECT_FALSE(state.autoUpload());

    find<QPushButton>("signOutButton")->click();
    // There is no wait after the click, so the session has to be gone locally before the click
    // returns.
    EXPECT_FALSE(auth.userID());
    EXPECT_FALSE(find<QLabel>("accountValue")->isVisible());
    EXPECT_TRUE(find<QGroupBox>("accountForm")->isVisible());
}

TEST_F(AccountSettingsViewTest, ASignUpThatNeedsConfirmationAsksToCheckTheMailbox) {
    server->control("config", {{"confirm_signup", true}});
    view.show();
    find<QPushButton>("switchButton")->click();
    type(" new@example.com ", "secret-enough");
    view.submit();
    ASSERT_TRUE(settle());
    // The message names the trimmed address, and the form goes back to signing in, since no
    // session exists until the address is confirmed.
    EXPECT_EQ(find<QLabel>("messageLine")->text(), "Check new@example.com for a confirmation link, then sign in here.");
    EXPECT_EQ(find<QGroupBox>("accountForm")->title(), "Sign in to KIVO");
    EXPECT_TRUE(find<QLineEdit>("passwordField")->text().isEmpty());
    EXPECT_FALSE(auth.userID());
}

// With the backend unreachable the form says so in plain words, as uploads
// do; the network stack's own ("Connection refused") means nothing here.
TEST_F(AccountSettingsViewTest, AnUnreachableBackendIsSaidInPlainWords) {
    // A port that is bound but never listens refuses every connection.
    const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, which makes bind choose a free one; getsockname
    // then reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Only the address differs from the working configuration, so the failure can come from
    // nothing but the connection.
    BackendConfig away = server->config();
    away.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // A second service and view are needed because the fixture's own pair was built with the
    // reachable address. They are declared in this order so that the view is destroyed first.
    AuthService offline{server->http(), keychain, defaults, away};
    AccountSettingsView tab{state, offline, standard, defaults, away};
    tab.show();
    tab.findChild<QLineEdit*>("emailField")->setText("ada@example.com");
    tab.findChild<QLineEdit*>("passwordField")->setText(test::StandIn::password);
    tab.submit();
    // An EXPECT and not an ASSERT, so that the socket is closed even when the wait fails. Until
    // then it stays bound, which keeps another process from taking the port and answering.
    EXPECT_TRUE(test::spinUntil([&] { return !tab.working(); }));
    ::close(refusing);
    auto* error = tab.findChild<QLabel*>("errorLine");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "Couldn't reach the server. Check your connection and try again.");
    // The typed password stays, so the user can try again without entering it anew.
    EXPECT_EQ(tab.findChild<QLineEdit*>("passwordField")->text(), test::StandIn::password);
}

TEST_F(AccountSettingsViewTest, TheWebsiteFieldKeepsWhatWasTypedAndTheNoteShowsTheRealBase) {
    auto* website = find<QLineEdit>("websiteField");
    EXPECT_EQ(website->placeholderText(), "https://site.test");
    EXPECT_EQ(find<QLabel>("linkNote")->text(), "Links look like https://site.test/v/abc123XYZ0.");
    website->setText("https://watch.example/ ");
    // Qt emits textEdited only for typing, not for setText, so the test sends it by hand.
    emit website->textEdited(website->text());
    // The stored text keeps its slash and blank, while the note drops both before adding the path.
    EXPECT_EQ(standard.string("siteURL"), "https://watch.example/ ");
    EXPECT_EQ(find<QLabel>("linkNote")->text(), "Links look like https://watch.example/v/abc123XYZ0.");
    website->clear();
    emit website->textEdited(QString());
    // An emptied field is stored as empty text, and the note falls back to the configured site.
    EXPECT_EQ(standard.string("siteURL"), "");
    EXPECT_EQ(find<QLabel>("linkNote")->text(), "Links look like https://site.test/v/abc123XYZ0.");
}

TEST(AccountSettingsView, TrimsOnlyBlanksAndTabsFromTheEmail) {
    EXPECT_EQ(AccountSettingsView::trimmedEmail(" \ta@b.c\t "), "a@b.c");
    EXPECT_EQ(AccountSettingsView::trimmedEmail("   "), "");
    // A blank inside the address is left alone; only the two ends are trimmed.
    EXPECT_EQ(AccountSettingsView::trimmedEmail("a b"), "a b");
}

}  // namespace
