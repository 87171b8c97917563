/*
 * Puts each call to the secret store on one serial queue, away from the caller's thread. A read is
 * awaited and hands its failure back as a ReadError; writes and deletes are posted, so the log is
 * the only place their failures show. The queued work uses this object's service name and store,
 * so both must outlive the queue.
 */
#include "platform/Keychain.h"

#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/TestMode.h"
#include "platform/UserText.h"

namespace kivo {

namespace {
constexpr LogScope keychainLog("keychain");
}  // namespace

Keychain::ReadError::ReadError(int32_t status)
    : std::runtime_error(std::string(UserText::keychainReadFailed)), status_(status) {}

std::string Keychain::defaultService() {
    // A name of its own keeps test runs away from the items of normal use.
    return TestMode::root() ? "com.brasko.kivo.auth.selftest" : "com.brasko.kivo.auth";
}

Keychain::Keychain(std::string service, std::unique_ptr<SecretStore> store)
    : service_(std::move(service)), store_(std::move(store)) {}

Keychain::~Keychain() = default;

QCoro::Task<std::optional<std::string>> Keychain::readInBackground(std::string account) {
    // A named awaiter: GCC 12 destroys a temporary one twice.
    auto read = queue_.run([this, account]() -> std::optional<std::string> {
        try {
            return store_->read(service_, account);
        } catch (const SecretStoreError& e) {
            keychainLog.error("read failed: " + std::to_string(e.code()) + " " + e.what());
            // The store's message stays in the log; the caller gets the fixed sentence for the
            // user and the code.
            throw ReadError(e.code());
        }
    });
    std::optional<std::string> value = co_await read;
    co_return value;
}

void Keychain::writeInBackground(std::string text, std::string account) {
    queue_.post([this, text = std::move(text), account = std::move(account)] {
        try {
            // The store takes the account before the text, the reverse of this method's
            // parameters. Both are strings, so a swap would still compile.
            store_->write(service_, account, text);
        } catch (const SecretStoreError& e) {
            keychainLog.error("write failed: " + std::to_string(e.code()) + " " + e.what());
        }
    });
}

void Keychain::deleteInBackground(std::string account) {
    queue_.post([this, account = std::move(account)] {
        try {
            store_->remove(service_, account);
        } catch (const SecretStoreError& e) {
            keychainLog.warning("delete failed: " + std::to_string(e.code()) + " " + e.what());
        }
    });
}

}  // namespace kivo
