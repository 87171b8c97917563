#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace kivo {

// The error of every backend operation; what() is the sentence shown to the
// user.
class BackendError : public std::exception {
public:
    enum class Kind { http, signedOut, badResponse };

    static BackendError http(int status, std::string message);
    static BackendError signedOut();
    static BackendError badResponse();

    // The error for a refused reply (status 0: not an HTTP reply). The
    // message is the first string among "error_description", "msg",
    // "message" and "error" of a JSON object body, else the body's first 300
    // bytes as UTF-8 with invalid sequences replaced.
    static BackendError from(int status, std::string_view body);

    // Whether the same operation may succeed later: transport errors, and
    // http with 408, 429 or 500 and above. Nothing else.
    static bool isTransient(const std::exception& error);
    static bool isTransient(const std::exception_ptr& error);

    // The sentence for the user of any failure of a backend call: the
    // error's own, except for a request that got no reply (HttpError), whose
    // words ("Connection refused") mean nothing to the user and belong in
    // the log: then "Couldn't reach the server." and `whatNext`, which says
    // what the caller does about it (" KIVO will try again.").
    static std::string userSentence(const std::exception& error, std::string_view whatNext);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return sentence_.c_str(); }

private:
    BackendError(Kind kind, int status, std::string message);

    Kind kind_;
    int status_ = 0;
    std::string message_;
    std::string sentence_;
};

}  // namespace kivo
