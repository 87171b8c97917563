/*
 * Builds the cloud services once, in dependency order, and the upload queue on first request. The
 * account service is given the HTTP client, the keychain and the configuration at construction.
 * startUploads hands that client and account service on by address, so uploads and sign-in share
 * them.
 */
#include "app/CloudServices.h"

#include "cloud/UploadStore.h"
#include "platform/AppSettings.h"
#include "platform/Clipboard.h"
#include "platform/Folders.h"
#include "platform/NetworkWatch.h"

namespace kivo {

// Members initialise in the order the header declares them: auth_ must stay declared after http_,
// keychain_ and config_.
CloudServices::CloudServices(AppSettings& settings, const PresetStore& presets, std::filesystem::path library)
    : settings_(settings),
      presets_(presets),
      library_(std::move(library)),
      config_(BackendConfig::fromEnvironment()),
      keychain_(Keychain::defaultService(), Keychain::secretService()),
      auth_(http_, keychain_, settings.defaults(), config_) {}

CloudServices::~CloudServices() = default;

SettingsStore& CloudServices::defaults() const {
    return settings_.defaults();
}

UploadManager& CloudServices::startUploads() {
    if (uploads_) return *uploads_;
    // The environment points into this object. uploads_ is declared last, so it is destroyed
    // before what it points to.
    UploadManager::Environment e;
    e.http = &http_;
    e.auth = &auth_;
    e.config = config_;
    e.standard = &settings_.standard();
    e.defaults = &settings_.defaults();
    e.presets = &presets_;
    e.storeFile = UploadStore::defaultFile();
    e.cacheFolder = UploadStore::defaultCacheFolder();
    e.libraryFolder = library_;
    e.sourceFolders = {Folders::appSupport(), Folders::caches()};
    e.network = makeNetworkWatch();
    e.copyToClipboard = [](const std::string& link) { Clipboard::setText(link); };
    e.renderer = &renderer_;
    uploads_ = std::make_unique<UploadManager>(std::move(e));
    return *uploads_;
}

}  // namespace kivo
