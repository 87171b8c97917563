/*
 * Holds the sign-in state and hands out access tokens. Sign-up, sign-in and refresh each end in
 * apply(), which spreads one token reply over memory, the keychain and the settings; credentials()
 * answers from memory and runs refresh() when the token is missing or near its end. session_ is
 * raised by each sign-in and sign-out, so a refresh that resumes after a co_await can tell that
 * its account is gone. refreshing_ lets callers that arrive together wait on one request. Nothing
 * is locked, so all of this depends on staying on the main thread.
 */
#include "cloud/AuthService.h"

#include <nlohmann/json.hpp>

#include "cloud/Backend.h"
#include "cloud/BackendError.h"
#include "platform/HostClock.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/SettingsStore.h"
#include "platform/net/HttpClient.h"

namespace kivo {

namespace {

const char* const refreshAccount = "refresh_token";

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Sent and forgotten: sign-out never waits for the server.
QCoro::Task<void> detachedSend(HttpClient& http, HttpRequest request) {
    try {
        co_await http.send(std::move(request));
    } catch (const std::exception& e) {
        Log::warning(std::string("logout request failed: ") + e.what());
    }
}

}  // namespace

// One refresh shared by every caller that asked while it ran.
struct AuthService::Flight {
    // Read by await_ready, so a caller that awaits after finish() goes straight on instead of
    // queueing for a wake-up that has already been given out.
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish(std::exception_ptr failure) {
        done = true;
        error = std::move(failure);
        // done and error are set before this point because a resumed waiter reads error in
        // await_resume. Clearing the list afterwards keeps a handle from being resumed twice.
        for (auto handle : waiters) MainThread::post([handle] { handle.resume(); });
        waiters.clear();
    }
};

// Holds the flight by plain pointer (the awaiting caller keeps it alive):
// GCC 12 may destroy an awaiter made in a co_await expression twice, and a
// shared pointer in it would then drop a reference it never took.
struct AuthService::FlightAwaiter {
    Flight* flight;
    bool await_ready() const noexcept { return flight->done; }
    void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
    void await_resume() const {
        if (flight->error) std::rethrow_exception(flight->error);
    }
};

AuthService::TokenResponse AuthService::TokenResponse::fromJson(const nlohmann::json& json) {
    Json::object(json, "token reply");
    TokenResponse reply;
    reply.accessToken = Json::requireString(json, "access_token");
    reply.refreshToken = Json::requireString(json, "refresh_token");
    reply.expiresIn = Json::requireInt(json, "expires_in");
    const auto& user = Json::requireObject(json, "user");
    reply.user.id = Json::requireString(user, "id");
    reply.user.email = Json::optionalString(user, "email");
    return reply;
}

AuthService::AuthService(HttpClient& http, Keychain& keychain, SettingsStore& defaults, BackendConfig config,
                         Clock clock)
    : http_(http), keychain_(keychain), defaults_(defaults), config_(std::move(config)), clock_(std::move(clock)) {
    // The header's default argument is an empty function, and calling one throws
    // std::bad_function_call.
    if (!clock_) clock_ = [] { return HostClock::now(); };
    // The user ID decides: an e-mail stored without one is ignored. No access token is restored,
    // so the first credentials() call after a start has to refresh.
    if (auto id = defaults_.string("accountUserID")) {
        email_ = defaults_.string("accountEmail");
        userID_ = id;
    }
}

AuthService::~AuthService() = default;

void AuthService::publish(std::optional<std::string> email, std::optional<std::string> userID) {
    // Compared before the moves below empty the arguments. The signal waits until both fields are
    // set, so a slot never sees a new e-mail beside an old ID, and a refresh for the same account
    // emits nothing.
    const bool changed = email != email_ || userID != userID_;
    email_ = std::move(email);
    userID_ = std::move(userID);
    if (changed) emit accountChanged();
}

// Gives back the status unjudged; the callers decide what counts as failure. The reference
// parameters are used up before the co_await, so nothing reads them after the coroutine has
// suspended.
QCoro::Task<std::pair<int, std::string>> AuthService::post(const std::string& path,
                                                           std::vector<std::pair<std::string, std::string>> query,
                                                           const std::map<std::string, std::string>& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = Backend::endpoint(config_.url, path, query);
    request.headers = {{"apikey", config_.anonKey}, {"Content-Type", "application/json"}};
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : body) object[key] = value;
    request.body = object.dump();
    request.timeoutSeconds = 60;
    HttpResponse response = co_await http_.send(std::move(request));
    co_return std::pair<int, std::string>{response.status, std::move(response.body)};
}

QCoro::Task<AuthService::TokenResponse> AuthService::tokenRequest(const std::string& grant,
                                                                  const std::map<std::string, std::string>& body) {
    std::vector<std::pair<std::string, std::string>> query{{std::string("grant_type"), grant}};
    const std::pair<int, std::string> reply = co_await post(std::string("auth/v1/token"), std::move(query), body);
    // Tested before parsing, so an error page that is not JSON still arrives as a BackendError
    // with its status, which refresh() needs to tell a refusal from an outage.
    if (!isSuccess(reply.first)) throw BackendError::from(reply.first, reply.second);
    co_return TokenResponse::fromJson(Json::parse(reply.second));
}

QCoro::Task<bool> AuthService::signUp(std::string email, std::string password) {
    const std::map<std::string, std::string> body{{std::string("email"), email}, {std::string("password"), password}};
    const std::pair<int, std::string> answer = co_await post(std::string("auth/v1/signup"), {}, body);
    if (!isSuccess(answer.first)) throw BackendError::from(answer.first, answer.second);
    // With exceptions switched off, malformed text gives a discarded value that is not an object,
    // so an unreadable 2xx reply counts as "confirm by e-mail" and not as a failed sign-up.
    auto json = nlohmann::json::parse(answer.second, nullptr, false);
    if (!json.is_object() || !json.contains("access_token")) co_return true;
    TokenResponse reply;
    try {
        reply = TokenResponse::fromJson(json);
    } catch (const JsonError& e) {
        Log::error(std::string("sign-up reply without a usable session: ") + e.what());
        co_return true;
    }
    ++session_;
    apply(reply);
    co_return false;
}

QCoro::Task<void> AuthService::signIn(std::string email, std::string password) {
    const std::map<std::string, std::string> body{{std::string("email"), email}, {std::string("password"), password}};
    TokenResponse reply = co_await tokenRequest(std::string("password"), body);
    // Reached only with a decoded reply, so a failed attempt leaves the present session as it was.
    // Raised before apply() so that a refresh still running for the earlier session finds itself
    // stale and cannot overwrite the new tokens.
    ++session_;
    apply(reply);
}

void AuthService::apply(const TokenResponse& reply) {
    accessToken_ = reply.accessToken;
    // A reply with expires_in 3600 taken at clock 1000 expires at 4600.
    expiresAt_ = clock_() + static_cast<double>(reply.expiresIn);
    // The refresh token is kept in the keychain alone; the next refresh() reads it back from
    // there.
    keychain_.writeInBackground(reply.refreshToken, refreshAccount);
    publish(reply.user.email, reply.user.id);
    // Without the removal, an account that has no e-mail would be restored at the next start with
    // the previous account's address.
    if (email_)
        defaults_.setString("accountEmail", *email_);
    else
        defaults_.remove("accountEmail");
    defaults_.setString("accountUserID", *userID_);
}

void AuthService::sendLogout(const std::string& accessToken) {
    HttpRequest request;
    request.method = "POST";
    request.url = Backend::endpoint(config_.url, "auth/v1/logout");
    request.headers = {{"apikey", config_.anonKey}, {"Authorization", "Bearer " + accessToken}};
    request.timeoutSeconds = 60;
    // The returned task is dropped on purpose: a QCoro coroutine starts when called and runs on
    // after its Task object is gone. The request moves into the coroutine's own frame.
    detachedSend(http_, std::move(request));
}

void AuthService::signOut() {
    ++session_;
    // A refresh still running belongs to the old session; later callers must
    // not join it.
    refreshing_.reset();
    // Has to come before accessToken_ is reset below. With no token in memory, as after a start
    // without a refresh, no logout is sent.
    if (accessToken_) sendLogout(*accessToken_);
    keychain_.deleteInBackground(refreshAccount);
    defaults_.remove("accountEmail");
    defaults_.remove("accountUserID");
    accessToken_.reset();
    publish(std::nullopt, std::nullopt);
    Log::info("signed out");
}

// The session number is passed by value and compared after each co_await, before any state is
// touched.
QCoro::Task<void> AuthService::refresh(uint64_t session) {
    auto stale = [this, session] { return session != session_; };
    std::optional<std::string> stored = co_await keychain_.readInBackground(refreshAccount);
    if (stale()) throw BackendError::signedOut();
    // Without a stored refresh token the account cannot be renewed, so the remembered e-mail and
    // ID are cleared as well.
    if (!stored) {
        signOut();
        throw BackendError::signedOut();
    }
    TokenResponse reply;
    const std::map<std::string, std::string> body{{std::string("refresh_token"), *stored}};
    try {
        reply = co_await tokenRequest(std::string("refresh_token"), body);
    } catch (const BackendError& e) {
        // Comes before the status test: a refusal of the old session's token must not sign out the
        // account that has replaced it.
        if (stale()) throw BackendError::signedOut();
        const int s = e.status();
        // Only these three count as a refused refresh token. A 429 or 503 is rethrown unchanged
        // and leaves the stored token for a later attempt.
        if (e.kind() == BackendError::Kind::http && (s == 400 || s == 401 || s == 403)) {
            Log::warning("refresh rejected (" + std::to_string(s) + "): " + e.message());
            signOut();
            throw BackendError::signedOut();
        }
        throw;
    } catch (...) {
        // Transport and decoding errors land here; if the session has ended, that is what the
        // caller is told instead.
        if (stale()) throw BackendError::signedOut();
        throw;
    }
    if (stale()) {
        // Signed out (or in anew) while the reply was on its way: writing it
        // back would resurrect the old session.
        Log::info("refresh reply dropped: the session ended meanwhile");
        throw BackendError::signedOut();
    }
    apply(reply);
}

QCoro::Task<AuthService::Credentials> AuthService::credentials() {
    // With expiry at 4600 the token in memory is served while the clock is below 4480; at 4480
    // exactly 120 seconds are left and a refresh starts.
    if (accessToken_ && userID_ && expiresAt_ - clock_() > 120) co_return Credentials{*accessToken_, *userID_};
    if (auto flight = refreshing_) {
        // The local shared pointer keeps the flight alive during the wait, even if signOut()
        // resets refreshing_.
        co_await FlightAwaiter{flight.get()};
    } else {
        flight = std::make_shared<Flight>();
        // Set before the first suspension, so that a caller arriving during the refresh finds the
        // flight.
        refreshing_ = flight;
        std::exception_ptr error;
        try {
            co_await refresh(session_);
        } catch (...) {
            // Held back until the flight is finished: letting it escape here would leave the
            // waiters suspended for good.
            error = std::current_exception();
        }
        // signOut() may have cleared the member and a later caller put a new flight there; that
        // one must stay.
        if (refreshing_ == flight) refreshing_.reset();
        flight->finish(error);
        if (error) std::rethrow_exception(error);
    }
    // A waiter resumes some time after the refresh ended, and a sign-out may have come in between,
    // so both values are tested again.
    if (accessToken_ && userID_) co_return Credentials{*accessToken_, *userID_};
    throw BackendError::signedOut();
}

}  // namespace kivo
