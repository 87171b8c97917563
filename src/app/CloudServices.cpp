#include "app/CloudServices.h"

#include "cloud/UploadStore.h"
#include "platform/Clipboard.h"
#include "platform/Folders.h"
#include "platform/NetworkWatch.h"
#include "platform/SettingsStore.h"
#include "platform/TestMode.h"

namespace kivo {

CloudServices::CloudServices(const PresetStore& presets)
    : presets_(presets),
      config_(BackendConfig::fromEnvironment()),
      keychain_(Keychain::defaultService(), Keychain::secretService()),
      auth_(http_, keychain_, TestMode::defaults(), config_) {}

CloudServices::~CloudServices() = default;

UploadManager& CloudServices::startUploads() {
    if (uploads_) return *uploads_;
    UploadManager::Environment e;
    e.http = &http_;
    e.auth = &auth_;
    e.config = config_;
    e.standard = &SettingsStore::standard();
    e.defaults = &TestMode::defaults();
    e.presets = &presets_;
    e.storeFile = UploadStore::defaultFile();
    e.cacheFolder = UploadStore::defaultCacheFolder();
    e.libraryFolder = Folders::library();
    e.sourceFolders = {Folders::appSupport(), Folders::caches()};
    e.network = makeNetworkWatch();
    e.copyToClipboard = [](const std::string& link) { Clipboard::setText(link); };
    e.renderer = &renderer_;
    uploads_ = std::make_unique<UploadManager>(std::move(e));
    return *uploads_;
}

}  // namespace kivo
