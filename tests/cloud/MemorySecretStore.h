/*
 * Keeps secrets in a map behind the SecretStore interface, so Keychain can be tested without a
 * keyring. A refusal flag is checked before the map is touched, so a refused write leaves the old
 * value in place; removal has no such switch.
 */
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/Keychain.h"

namespace kivo::test {

// A secret store in memory that can be told to refuse reads or writes.
class MemorySecretStore : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        if (refuseReads) throw SecretStoreError(13, "refused");
        std::lock_guard lock(mutex);
        // Service and account form one key: "svc" and "acct" give "svc/acct".
        auto it = items.find(service + "/" + account);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    void write(const std::string& service, const std::string& account, const std::string& text) override {
        if (refuseWrites) throw SecretStoreError(7, "locked");
        std::lock_guard lock(mutex);
        items[service + "/" + account] = text;
    }
    void remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex);
        items.erase(service + "/" + account);
    }

    // Atomic because a test flips the flags without taking the mutex while background calls may be
    // reading them.
    std::atomic<bool> refuseReads{false};
    std::atomic<bool> refuseWrites{false};
    std::mutex mutex;  // guards items
    std::map<std::string, std::string> items;
};

}  // namespace kivo::test
