#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "MemorySecretStore.h"
#include "cloud/AuthService.h"
#include "cloud/BackendError.h"
#include "doubles/LogText.h"
#include "doubles/StandIn.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

using namespace kivo;

namespace {

using test::logText;

class AuthServiceTest : public test::StandInSuite {
protected:
    void SetUp() override {
        server->reset();
        // The raw pointer is taken before the move, since the keychain owns the store from then
        // on. It is valid only while that keychain lives.
        auto memory = std::make_unique<test::MemorySecretStore>();
        store = memory.get();
        keychain = std::make_unique<Keychain>("com.brasko.kivo.auth.test", std::move(memory));
        settings = std::make_unique<SettingsStore>(dir / "suite.conf");
        auth = makeAuth();
    }
    // The service was built on the keychain, so it has to go first.
    void TearDown() override {
        auth.reset();
        keychain.reset();
    }

    // Also serves as a relaunch: a second service over the same keychain and settings finds what
    // the first one stored, but not what it held in memory. The clock is read through the fixture,
    // so a change to now takes effect at the next call.
    std::unique_ptr<AuthService> makeAuth() {
        return std::make_unique<AuthService>(server->http(), *keychain, *settings, server->config(),
                                             [this] { return now; });
    }

    void signIn() { test::wait(auth->signIn(test::StandIn::email, test::StandIn::password)); }

    // Reads past the service, straight from the keychain, so the tests see what would survive a
    // relaunch. Empty when no token is stored.
    std::optional<std::string> storedRefreshToken() { return test::wait(keychain->readInBackground("refresh_token")); }

    // Runs credentials() to its end and gives the error it threw, if any.
    std::exception_ptr credentialsError() {
        try {
            test::wait(auth->credentials());
        } catch (...) {
            // Keeps the error's own type, so a caller can rethrow it and check which kind it was.
            return std::current_exception();
        }
        return nullptr;
    }

    test::TempDir dir;
    // Seconds on the service's clock. A sign-in at 1000 with a token good for 3600 s expires at
    // 4600.
    double now = 1000;
    test::MemorySecretStore* store = nullptr;
    std::unique_ptr<Keychain> keychain;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AuthService> auth;
};

// Other exception types pass through and fail the test by themselves. If nothing is thrown, the
// failure is recorded and a filler error returned, so the caller's remaining checks still run.
template <class F>
BackendError backendErrorOf(F&& f) {
    try {
        f();
    } catch (const BackendError& e) {
        return e;
    }
    ADD_FAILURE() << "no BackendError";
    return BackendError::badResponse();
}

}  // namespace

TEST_F(AuthServiceTest, SignInPublishesStoresAndAnswersWithoutNetwork) {
    int changes = 0;
    QObject::connect(auth.get(), &AuthService::accountChanged, [&] { ++changes; });
    signIn();
    EXPECT_EQ(auth->email(), test::StandIn::email);
    ASSERT_TRUE(auth->userID());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(settings->string("accountEmail"), test::StandIn::email);
    EXPECT_EQ(settings->string("accountUserID"), auth->userID());
    auto token = storedRefreshToken();
    ASSERT_TRUE(token);
    // A search backwards from position 0 can only match at the start, so 0 means the token has
    // this prefix.
    EXPECT_EQ(token->rfind("rt-", 0), 0u);

    auto sent = server->requests("token-password");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["headers"]["apikey"], test::StandIn::anonKey);
    EXPECT_FALSE(sent[0]["headers"].contains("authorization"));
    EXPECT_EQ(sent[0]["json"],
              (nlohmann::json{{"email", test::StandIn::email}, {"password", test::StandIn::password}}));

    // The clock has not moved since the sign-in, so the token in memory still has its full life
    // and no refresh may go out.
    auto creds = test::wait(auth->credentials());
    EXPECT_EQ(creds.userID, *auth->userID());
    EXPECT_EQ(server->count("token-refresh"), 0);
}

TEST_F(AuthServiceTest, WrongPasswordGivesTheBackendsSentence) {
    auto error = backendErrorOf([&] { test::wait(auth->signIn(test::StandIn::email, "wrong")); });
    EXPECT_EQ(error.status(), 400);
    EXPECT_STREQ(error.what(), "Invalid login credentials");
    EXPECT_FALSE(auth->userID());
}

// Without the network module (KIVO_MISSING_LIBRARIES) sign-in says which
// library is missing, and a refresh that can't go out keeps the account.
TEST_F(AuthServiceTest, WithoutTheNetworkModuleSignInSaysSoAndTheAccountStays) {
    signIn();
    now += 7200;  // the access token has run out
    // Read when the client first opens the module, at its first request.
    struct Missing {
        Missing() { setenv("KIVO_MISSING_LIBRARIES", "kivo-http.so", 1); }
        // Runs however the test is left, so later tests in this process find the module again.
        ~Missing() { unsetenv("KIVO_MISSING_LIBRARIES"); }
    } missing;
    HttpClient without;
    // Restores the account from the shared keychain and settings but has no access token of its
    // own, so credentials() has to try a refresh.
    AuthService offline(without, *keychain, *settings, server->config(), [this] { return now; });
    EXPECT_THROW(test::wait(offline.credentials()), NetworkLibraryMissing);
    EXPECT_EQ(offline.email(), test::StandIn::email);
    EXPECT_TRUE(storedRefreshToken());
    try {
        test::wait(offline.signIn(test::StandIn::email, test::StandIn::password));
        ADD_FAILURE() << "signed in without the network module";
    } catch (const NetworkLibraryMissing& e) {
        const std::string shown = BackendError::userSentence(e, " Check your connection and try again.");
        EXPECT_EQ(shown.rfind("The network library couldn't be loaded: ", 0), 0u) << shown;
        EXPECT_NE(shown.find("kivo-http.so"), std::string::npos) << shown;
    }
}

TEST_F(AuthServiceTest, TokenReplyWithoutEmailSignsInWithoutOne) {
    // An address left from an earlier account, which the sign-in must remove and not show beside
    // the new user ID.
    settings->setString("accountEmail", "old@example.com");
    server->fault({{"route", "token-password"},
                   {"status", 200},
                   {"body", R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":{"id":"u1"}})"}});
    signIn();
    EXPECT_EQ(auth->userID(), "u1");
    EXPECT_FALSE(auth->email());
    EXPECT_FALSE(settings->contains("accountEmail"));
}

TEST_F(AuthServiceTest, UndecodableTokenReplyFailsSignIn) {
    // The reply lacks the refresh token and the user. It must fail as a whole, with no account
    // half signed in.
    server->fault({{"route", "token-password"}, {"status", 200}, {"body", R"({"access_token":"a"})"}});
    EXPECT_THROW(signIn(), JsonError);
    EXPECT_FALSE(auth->userID());
}

// signUp() gives true when the address still has to be confirmed and nobody is signed in, and
// false when the reply brought a full session.
TEST_F(AuthServiceTest, SignUpReplyShapes) {
    server->control("config", {{"confirm_signup", true}});
    EXPECT_TRUE(test::wait(auth->signUp("new1@example.com", "pw")));
    EXPECT_FALSE(auth->userID());

    server->control("config", {{"confirm_signup", false}});
    EXPECT_FALSE(test::wait(auth->signUp("new2@example.com", "pw")));
    EXPECT_EQ(auth->email(), "new2@example.com");
    EXPECT_TRUE(storedRefreshToken());
    // Clears the account, or the check for no user after the next reply would see this one.
    auth->signOut();

    // An access token alone is no session, so this counts as waiting for confirmation.
    server->fault({{"route", "signup"}, {"status", 200}, {"body", R"({"access_token":"only"})"}});
    EXPECT_TRUE(test::wait(auth->signUp("new3@example.com", "pw")));
    EXPECT_FALSE(auth->userID());

    // The fault was used up by the call before, so the server answers for itself and knows new2
    // from above.
    auto taken = backendErrorOf([&] { test::wait(auth->signUp("new2@example.com", "pw")); });
    EXPECT_EQ(taken.status(), 422);
    EXPECT_STREQ(taken.what(), "User already registered");
}

TEST_F(AuthServiceTest, ConcurrentCallersShareOneRefresh) {
    signIn();
    now += 3600;  // token expired
    // Both calls start before either is waited for, so the second has to join the refresh of the
    // first.
    auto first = auth->credentials();
    auto second = auth->credentials();
    auto a = test::wait(std::move(first));
    auto b = test::wait(std::move(second));
    EXPECT_EQ(server->count("token-refresh"), 1);
    EXPECT_EQ(a.accessToken, b.accessToken);
    EXPECT_EQ(a.userID, b.userID);
    // The refresh rotated the token and stored the new one.
    auto sent = server->requests("token-refresh");
    EXPECT_NE(storedRefreshToken(), sent[0]["json"]["refresh_token"].get<std::string>());
}

TEST_F(AuthServiceTest, TokenIsHandedOutOnlyWithMoreThan120SecondsLeft) {
    signIn();  // expires in 3600 s
    // The clock reads 4479 and the token expires at 4600, which leaves 121 s. One second later 120
    // s are left, and that already asks for a refresh.
    now += 3600 - 121;
    test::wait(auth->credentials());
    EXPECT_EQ(server->count("token-refresh"), 0);
    now += 1;  // exactly 120 s left
    test::wait(auth->credentials());
    EXPECT_EQ(server->count("token-refresh"), 1);
}

TEST_F(AuthServiceTest, FirstCallAfterLaunchRefreshes) {
    signIn();
    auth = makeAuth();  // a new launch: user restored, no token
    EXPECT_TRUE(auth->userID());
    auto creds = test::wait(auth->credentials());
    EXPECT_EQ(creds.userID, *auth->userID());
    EXPECT_EQ(server->count("token-refresh"), 1);
}

TEST_F(AuthServiceTest, RefreshOutcomeByStatus) {
    struct Row {
        int status;
        bool signsOut;
        bool transient;
    };
    // Three outcomes: 400, 401 and 403 reject the token and end the session; 408, 429 and 500 keep
    // it and count as transient; 404 keeps it too but is not reported as transient.
    for (auto row : std::vector<Row>{{400, true, false},
                                     {401, true, false},
                                     {403, true, false},
                                     {408, false, true},
                                     {429, false, true},
                                     {500, false, true},
                                     {404, false, false}}) {
        SCOPED_TRACE(row.status);
        signIn();
        auto token = storedRefreshToken();
        now += 3600;
        server->fault({{"route", "token-refresh"}, {"status", row.status}, {"body", R"({"msg":"no"})"}});
        auto error = credentialsError();
        ASSERT_TRUE(error);
        if (row.signsOut) {
            auto e = backendErrorOf([&] { std::rethrow_exception(error); });
            EXPECT_EQ(e.kind(), BackendError::Kind::signedOut);
            EXPECT_FALSE(auth->userID());
            EXPECT_FALSE(storedRefreshToken());
            EXPECT_FALSE(settings->contains("accountUserID"));
            EXPECT_NE(logText().find("refresh rejected (" + std::to_string(row.status) + "): no"), std::string::npos);
        } else {
            auto e = backendErrorOf([&] { std::rethrow_exception(error); });
            EXPECT_EQ(e.status(), row.status);
            EXPECT_EQ(BackendError::isTransient(e), row.transient);
            EXPECT_TRUE(auth->userID());
            // A failed refresh must leave the old token in place, since the retry below depends on
            // it.
            EXPECT_EQ(storedRefreshToken(), token);
            // The next call tries again and succeeds.
            EXPECT_NO_THROW(test::wait(auth->credentials()));
        }
        auth->signOut();
        now = 1000;
    }
}

TEST_F(AuthServiceTest, NoStoredRefreshTokenSignsOut) {
    // A user ID in the settings with no secret beside it: the account is restored, but there is
    // nothing to refresh it with.
    settings->setString("accountUserID", "restored");
    auth = makeAuth();
    auto error = credentialsError();
    auto e = backendErrorOf([&] { std::rethrow_exception(error); });
    EXPECT_EQ(e.kind(), BackendError::Kind::signedOut);
    EXPECT_FALSE(auth->userID());
    EXPECT_FALSE(settings->contains("accountUserID"));
}

TEST_F(AuthServiceTest, RefusedKeychainReadLeavesTheUserSignedIn) {
    signIn();
    now += 3600;
    // A refused read is not a missing token. The token may still be there, so the error is passed
    // on and the account stays, unlike in the test above.
    store->refuseReads = true;
    EXPECT_THROW(test::wait(auth->credentials()), Keychain::ReadError);
    EXPECT_TRUE(auth->userID());
    store->refuseReads = false;
}

TEST_F(AuthServiceTest, SignOutDuringRefreshWins) {
    signIn();
    now += 3600;
    // The refresh reply is held back until the sign-out has happened.
    server->fault({{"route", "token-refresh"}, {"delay", 0.5}});
    auto first = auth->credentials();
    auto second = auth->credentials();
    // Waits until the request has reached the server, so the sign-out falls between request and
    // reply.
    ASSERT_TRUE(test::spinUntil([&] { return server->count("token-refresh") > 0; }));
    auth->signOut();
    // Both callers wait on the same refresh, and each must be told of the sign-out.
    for (auto* task : {&first, &second}) {
        try {
            test::wait(std::move(*task));
            ADD_FAILURE() << "credentials after sign-out";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), BackendError::Kind::signedOut);
        }
    }
    EXPECT_FALSE(auth->userID());
    EXPECT_FALSE(auth->email());
    EXPECT_FALSE(storedRefreshToken());
    EXPECT_FALSE(settings->contains("accountUserID"));
    EXPECT_FALSE(settings->contains("accountEmail"));
}

TEST_F(AuthServiceTest, SignOutSendsLogoutOnlyWithAToken) {
    signIn();
    auth->signOut();
    // signOut() returns without waiting for the server, so the request is waited for here.
    ASSERT_TRUE(test::spinUntil([&] { return server->count("logout") > 0; }));
    auto sent = server->requests("logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["headers"]["authorization"].get<std::string>().rfind("Bearer at-", 0), 0u);
    EXPECT_FALSE(auth->userID());
    EXPECT_NE(logText().find("signed out"), std::string::npos);

    server->reset();
    // A restored user has no access token yet, so there is nothing to authorise a logout with, and
    // the sign-out stays local.
    settings->setString("accountUserID", "restored");
    auth = makeAuth();
    auth->signOut();
    EXPECT_FALSE(settings->contains("accountUserID"));
    test::wait(auth->signUp("after-logout@example.com", "pw"));  // one more round trip
    EXPECT_EQ(server->count("logout"), 0);
}

TEST_F(AuthServiceTest, LateRefreshReplyDoesNotOverwriteANewSignIn) {
    signIn();
    now += 3600;
    server->fault({{"route", "token-refresh"}, {"delay", 0.5}});
    auto stale = auth->credentials();
    ASSERT_TRUE(test::spinUntil([&] { return server->count("token-refresh") > 0; }));
    auth->signOut();
    signIn();
    // Taken while the old reply may still be on its way, to compare with what is held once the old
    // call has ended.
    const auto fresh = test::wait(auth->credentials());
    const auto freshRefresh = storedRefreshToken();
    // The old caller gets an error, not the tokens of the session that replaced its own.
    EXPECT_THROW(test::wait(std::move(stale)), BackendError);
    // The new session's tokens survive the late reply of the old one.
    EXPECT_EQ(test::wait(auth->credentials()).accessToken, fresh.accessToken);
    EXPECT_EQ(storedRefreshToken(), freshRefresh);
    EXPECT_TRUE(auth->userID());
}
