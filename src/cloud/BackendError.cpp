/*
 * Turns backend failures into one exception type with a kind, a status and a sentence for the
 * user, and sorts errors into passing and lasting ones. from() digs a message out of the reply
 * body, and the constructor fixes the sentence once from kind, status and message.
 */
#include "cloud/BackendError.h"

#include <QString>

#include <nlohmann/json.hpp>

#include "platform/net/HttpClient.h"

namespace kivo {

namespace {

std::string sentenceFor(BackendError::Kind kind, int status, const std::string& message) {
    switch (kind) {
        case BackendError::Kind::http:
            return message.empty() ? "Server error " + std::to_string(status) + "." : message;
        case BackendError::Kind::signedOut:
            return "You're signed out. Sign in from KIVO \u203A Settings \u203A Account.";
        case BackendError::Kind::badResponse:
            return "The server sent an unexpected response.";
    }
    return {};
}

std::string messageOf(std::string_view body) {
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_object()) {
        // The order is the precedence: a body with both "error" and "error_description" yields the
        // description. A value that is not a string is passed over.
        for (const char* key : {"error_description", "msg", "message", "error"}) {
            auto it = json.find(key);
            if (it != json.end() && it->is_string()) return it->get<std::string>();
        }
    }
    // The cut counts bytes and may split a character; fromUtf8 replaces the broken end, so the
    // message stays valid UTF-8. An empty body gives an empty message, which sentenceFor turns
    // into, say, "Server error 502."
    const auto head = body.substr(0, 300);
    return QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())).toStdString();
}

}  // namespace

// The sentence is built from message_ because the parameter has been moved from by then, so
// sentence_ must be declared after the other three members.
BackendError::BackendError(Kind kind, int status, std::string message)
    : kind_(kind), status_(status), message_(std::move(message)), sentence_(sentenceFor(kind_, status_, message_)) {}

BackendError BackendError::http(int status, std::string message) {
    return {Kind::http, status, std::move(message)};
}
BackendError BackendError::signedOut() {
    return {Kind::signedOut, 0, {}};
}
BackendError BackendError::badResponse() {
    return {Kind::badResponse, 0, {}};
}

BackendError BackendError::from(int status, std::string_view body) {
    return http(status, messageOf(body));
}

bool BackendError::isTransient(const std::exception& error) {
    if (dynamic_cast<const HttpError*>(&error)) return true;
    if (auto* backend = dynamic_cast<const BackendError*>(&error)) {
        if (backend->kind() != Kind::http) return false;
        const int s = backend->status();
        // 408, 429 and 503 may pass with time; 404 or 422 would fail the same way again.
        return s == 408 || s == 429 || s >= 500;
    }
    return false;
}

std::string BackendError::userSentence(const std::exception& error, std::string_view whatNext) {
    // whatNext is used for transport failures only and is joined without a space, so the caller
    // supplies the leading one.
    if (dynamic_cast<const HttpError*>(&error)) return "Couldn't reach the server." + std::string(whatNext);
    return error.what();
}

bool BackendError::isTransient(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so no error counts as not transient.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isTransient(e);
    } catch (...) {
        return false;
    }
}

}  // namespace kivo
