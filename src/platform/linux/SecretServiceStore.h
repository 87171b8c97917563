#pragma once

#include "platform/Keychain.h"

namespace kivo {

// Generic-password items in the desktop's Secret Service (gnome-keyring,
// KWallet's bridge) through libsecret, stored in the default collection and
// found by the attributes "service" and "account". Synchronous: call it only
// on the keychain's queue.
class SecretServiceStore : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& text) override;
    void remove(const std::string& service, const std::string& account) override;
};

}  // namespace kivo
