#pragma once

#include <QObject>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json_fwd.hpp>

#include "platform/BackendConfig.h"

namespace kivo {
class HttpClient;
class Keychain;
class SettingsStore;

// The one sign-in state of the application: who is signed in, the short-lived
// access token and its expiry, the refresh token in the keychain. Made by the
// application state at start-up and handed by reference to every caller that
// needs credentials; main thread only.
class AuthService : public QObject {
    Q_OBJECT
public:
    // The token reply of the authentication service.
    struct TokenResponse {
        struct User {
            std::string id;
            std::optional<std::string> email;
        };
        std::string accessToken;
        std::string refreshToken;
        int64_t expiresIn = 0;  // seconds from now
        User user;

        // Strict: a missing required key or a wrong type throws JsonError.
        static TokenResponse fromJson(const nlohmann::json& json);
    };

    struct Credentials {
        std::string accessToken;
        std::string userID;
    };

    // Seconds on any steady clock; tests inject their own.
    using Clock = std::function<double()>;

    // Restores e-mail and user ID from `defaults` ("accountEmail",
    // "accountUserID"); reads no keychain item and sends nothing. All four
    // references must outlive the service.
    AuthService(HttpClient& http, Keychain& keychain, SettingsStore& defaults, BackendConfig config, Clock clock = {});
    ~AuthService() override;

    const std::optional<std::string>& email() const { return email_; }
    const std::optional<std::string>& userID() const { return userID_; }

    // True when the new account must be confirmed by e-mail first (nobody
    // signed in); false when the reply signed the user in.
    QCoro::Task<bool> signUp(std::string email, std::string password);
    QCoro::Task<void> signIn(std::string email, std::string password);
    // Immediate; the server's logout is sent in the background and not
    // waited for (the HttpClient must outlive it). A refresh still in flight is dropped when it lands.
    void signOut();

    // A token with more than 120 seconds left and its user's ID. Concurrent
    // callers share one refresh. Throws BackendError::signedOut when nobody is
    // signed in any more, Keychain::ReadError, or the refresh's own failure
    // (transport errors, 408, 429, 5xx) leaving the user signed in.
    QCoro::Task<Credentials> credentials();

signals:
    // email() or userID() changed.
    void accountChanged();

private:
    struct Flight;
    struct FlightAwaiter;

    QCoro::Task<void> refresh(uint64_t session);
    void apply(const TokenResponse& reply);
    void publish(std::optional<std::string> email, std::optional<std::string> userID);
    QCoro::Task<std::pair<int, std::string>> post(const std::string& path,
                                                  std::vector<std::pair<std::string, std::string>> query,
                                                  const std::map<std::string, std::string>& body);
    QCoro::Task<TokenResponse> tokenRequest(const std::string& grant, const std::map<std::string, std::string>& body);
    void sendLogout(const std::string& accessToken);

    HttpClient& http_;
    Keychain& keychain_;
    SettingsStore& defaults_;
    BackendConfig config_;
    Clock clock_;

    std::optional<std::string> email_;
    std::optional<std::string> userID_;
    std::optional<std::string> accessToken_;
    double expiresAt_ = -1e300;
    // Grows with every sign-in and sign-out: a refresh reply for an older
    // session is dropped.
    uint64_t session_ = 0;
    std::shared_ptr<Flight> refreshing_;
};

}  // namespace kivo
