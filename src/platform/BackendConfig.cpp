/*
 * Builds the configuration from four environment variables, each with a default compiled in.
 */
#include "platform/BackendConfig.h"

#include <cstdlib>

namespace kivo {

namespace {
std::string valueOf(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    return v && *v ? std::string(v) : std::string(fallback);
}
}  // namespace

BackendConfig BackendConfig::fromEnvironment() {
    // Filled by position, so the order must follow the fields' declaration: two swapped strings
    // would still compile.
    return BackendConfig{
        valueOf("KIVO_BACKEND_URL", KIVO_DEFAULT_BACKEND_URL),
        valueOf("KIVO_STORAGE_URL", KIVO_DEFAULT_STORAGE_URL),
        valueOf("KIVO_SITE_URL", KIVO_DEFAULT_SITE_URL),
        valueOf("KIVO_ANON_KEY", KIVO_DEFAULT_ANON_KEY),
    };
}

}  // namespace kivo
