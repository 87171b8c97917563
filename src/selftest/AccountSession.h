#pragma once

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

#include "cloud/AuthService.h"
#include "platform/AppSettings.h"
#include "platform/BackendConfig.h"
#include "platform/Keychain.h"
#include "platform/net/HttpClient.h"

namespace kivo::SelfTest {

// The services of one account check group. Made once and kept for the rest
// of the process, which ends right after the group: the logout that sign-out
// sends in the background must not lose its client.
struct AccountServices {
    AppSettings settings;
    BackendConfig config = BackendConfig::fromEnvironment();
    HttpClient http;
    Keychain keychain{Keychain::defaultService(), Keychain::secretService()};
    AuthService auth{http, keychain, settings.defaults(), config};
};

// Signs in (an empty password comes from KIVO_TEST_PASSWORD), runs the checks
// and signs out on every way out, waiting until the refresh token has left the
// keyring. A refused sign-in and the checks' errors are thrown.
QCoro::Task<bool> withAccount(std::string email, std::string password,
                              std::function<QCoro::Task<bool>(AccountServices&)> checks);

}  // namespace kivo::SelfTest
