#pragma once

#include <string>

namespace kivo {

// Where the backend lives and the public API key that identifies the project.
// None of these is a secret. The build supplies the defaults; the variables
// KIVO_BACKEND_URL, KIVO_STORAGE_URL, KIVO_SITE_URL and KIVO_ANON_KEY replace
// them at run time (an empty variable counts as absent).
struct BackendConfig {
    std::string url;         // authentication, REST and storage objects
    std::string storageUrl;  // tus uploads only
    std::string siteUrl;     // the product website, default base of share links
    std::string anonKey;     // sent as "apikey" on every request

    static BackendConfig fromEnvironment();

    bool operator==(const BackendConfig&) const = default;
};

}  // namespace kivo
