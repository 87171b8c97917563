#include "selftest/AccountSession.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace kivo::SelfTest {

QCoro::Task<bool> withAccount(std::string email, std::string password,
                              std::function<QCoro::Task<bool>(AccountServices&)> checks) {
    if (password.empty()) {
        const char* fromEnvironment = std::getenv("KIVO_TEST_PASSWORD");
        if (fromEnvironment) password = fromEnvironment;
    }
    if (password.empty())
        throw std::runtime_error("give the password as an argument or in the environment variable KIVO_TEST_PASSWORD");
    auto* s = new AccountServices;  // kept: see AccountServices
    auto signingIn = s->auth.signIn(email, password);
    co_await signingIn;
    bool passed = false;
    std::exception_ptr error;
    try {
        auto checking = checks(*s);
        passed = co_await checking;
    } catch (...) {
        error = std::current_exception();
    }
    s->auth.signOut();
    // The process ends right after the group: wait until the queued removal
    // of the refresh token has reached the keyring (a read queues behind it).
    try {
        auto reading = s->keychain.readInBackground("refresh_token");
        co_await reading;
    } catch (const std::exception&) {
        // Already reported through the log; the group's own outcome stands.
    }
    if (error) std::rethrow_exception(error);
    co_return passed;
}

}  // namespace kivo::SelfTest
