#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "platform/SerialQueue.h"

namespace kivo {

// A failure of the secret store itself (locked, refused, not running); the
// code is the store's own.
class SecretStoreError : public std::runtime_error {
public:
    SecretStoreError(int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int32_t code() const { return code_; }

private:
    int32_t code_;
};

// Where the secrets physically live. Called only on the keychain's queue.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Nothing when no item exists; throws SecretStoreError otherwise.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Creates the one item of service and account or replaces its text.
    virtual void write(const std::string& service, const std::string& account, const std::string& text) = 0;
    // Removing an item that does not exist is not a failure.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

// One text per account name under one service, kept by the desktop's secret
// service. Every operation runs on the queue "kivo.keychain" in the order it
// was asked for, so a read sees every write and delete asked before it. There
// is no plain-text fallback: without a secret service reads fail and writes
// are logged.
class Keychain {
public:
    class ReadError : public std::runtime_error {
    public:
        explicit ReadError(int32_t status);
        int32_t status() const { return status_; }

    private:
        int32_t status_;
    };

    // "com.brasko.kivo.auth", or "com.brasko.kivo.auth.selftest" when
    // KIVO_TEST_DIR is set.
    static std::string defaultService();
    // The Secret Service over D-Bus (libsecret).
    static std::unique_ptr<SecretStore> secretService();

    Keychain(std::string service, std::unique_ptr<SecretStore> store);
    ~Keychain();  // finishes what is queued
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    const std::string& service() const { return service_; }

    // Main thread. Suspends until the queued read has run; throws ReadError.
    QCoro::Task<std::optional<std::string>> readInBackground(std::string account);
    // Main thread. Queue the work and return at once; failures are logged.
    void writeInBackground(std::string text, std::string account);
    void deleteInBackground(std::string account);

private:
    std::string service_;
    std::unique_ptr<SecretStore> store_;  // touched only on queue_
    SerialQueue queue_{"kivo.keychain"};  // last: drained before store_ goes
};

}  // namespace kivo
