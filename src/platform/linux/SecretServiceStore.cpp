// GLib first: Qt's "signals" macro would break GIO's headers.
#include <libsecret/secret.h>

#include "platform/linux/SecretServiceStore.h"

#include <memory>

#include "platform/LibraryLoader.h"

// The keyring library's functions called here, each through its address in
// the table (most are variadic: no forwarder could pass their arguments on).
#define KIVO_SECRET_FUNCTIONS(N) \
    N(secret_password_lookup_sync) N(secret_password_store_sync) N(secret_password_clear_sync) N(secret_password_free)
// Makes an enumerator of each function: secret_password_lookup_sync becomes
// secret_password_lookup_syncIndex.
#define KIVO_SECRET_INDEX(name) name##Index,
#define KIVO_SECRET_NAME(name) #name,

namespace {
// The enumerators and the names given to the loader expand from the same list, so each enumerator
// is the position of its name. A separately kept list could pair an address with the wrong type.
enum SecretIndex { KIVO_SECRET_FUNCTIONS(KIVO_SECRET_INDEX) };
}  // namespace

namespace kivo {

namespace {

// Handed to the loader as its failure handler, so that a keyring library failure reaches callers
// as the same exception type as a failed call. There is no GError here, hence the code -1.
[[noreturn]] void failKeyring(const std::string& sentence) {
    throw SecretStoreError(-1, sentence);
}

// libsecret, opened on the keychain's queue when first used rather than by
// the dynamic loader at every launch.
LibraryLoader& secretLibrary() {
    // Created once, on first use, and never deleted: no static destructor takes the table away at
    // exit.
    static LibraryLoader* const library = new LibraryLoader("keyring library", "kivo.secretlib", {"libsecret-1.so.0"},
                                                            {KIVO_SECRET_FUNCTIONS(KIVO_SECRET_NAME)}, failKeyring);
    return *library;
}

// The library's function `name`, of its declared type.
#define KIVO_SECRET(name) reinterpret_cast<decltype(&::name)>(secretLibrary().entries()[name##Index])

// Shared by all three operations, so that what write() stores is what read() and remove() look
// for. With SECRET_SCHEMA_NONE the schema's name is matched as well: changing it or an attribute
// name would leave items already stored unfound. The nullptr entry ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema value = {"com.brasko.kivo.GenericPassword",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

// Takes ownership of `raw`, which must not be null. The exception is built from its code and
// message before unwinding frees it.
[[noreturn]] void fail(GError* raw) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    throw SecretStoreError(error->code, error->message ? error->message : "secret service error");
}

}  // namespace

// An item that doesn't exist gives nullopt, while a failed lookup throws. The attribute pairs are
// variadic and must end with nullptr.
std::optional<std::string> SecretServiceStore::read(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    gchar* secret = KIVO_SECRET(secret_password_lookup_sync)(schema(), nullptr, &error, "service", service.c_str(),
                                                             "account", account.c_str(), nullptr);
    if (error) fail(error);
    if (!secret) return std::nullopt;
    // Copied first, since the library's buffer has to go back through its own free function.
    std::string text(secret);
    KIVO_SECRET(secret_password_free)(secret);
    // Text that isn't valid UTF-8 counts as no item, not as an error.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    return text;
}

void SecretServiceStore::write(const std::string& service, const std::string& account, const std::string& text) {
    GError* error = nullptr;
    const std::string label = "KIVO sign-in (" + account + ")";
    // Replaces the item with the same attributes when one exists.
    gboolean ok = KIVO_SECRET(secret_password_store_sync)(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                          text.c_str(), nullptr, &error, "service", service.c_str(),
                                                          "account", account.c_str(), nullptr);
    if (error) fail(error);
    // A refusal can come without a GError; it still must not pass for a stored item.
    if (!ok) throw SecretStoreError(-1, "secret service refused the item");
}

void SecretServiceStore::remove(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    // The result is ignored: it is false without an error when nothing matched, so removing an
    // absent item succeeds.
    KIVO_SECRET(secret_password_clear_sync)
    (schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) fail(error);
}

std::unique_ptr<SecretStore> Keychain::secretService() {
    return std::make_unique<SecretServiceStore>();
}

}  // namespace kivo
