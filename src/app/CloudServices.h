#pragma once

#include <filesystem>
#include <memory>

#include "cloud/AuthService.h"
#include "cloud/UploadManager.h"
#include "cloud/UploadRenderer.h"
#include "platform/BackendConfig.h"
#include "platform/Keychain.h"
#include "platform/net/HttpClient.h"

namespace kivo {

class AppSettings;
class PresetStore;
class SettingsStore;

// The long-lived cloud services of the application: the URL session, the
// keychain, the account session and, once started, the upload queue. Made by
// the application at launch; main thread.
class CloudServices {
public:
    // Restores the signed-in account from the settings (no token is fetched).
    // `settings` hold the account and the upload choices; `presets` give the
    // style of the first edit an upload makes (both borrowed); an upload
    // reads its recording in `library`.
    CloudServices(AppSettings& settings, const PresetStore& presets, std::filesystem::path library);
    ~CloudServices();

    AuthService& auth() { return auth_; }
    const BackendConfig& config() const { return config_; }
    // The sign-in, upload-quality and default-preset settings.
    SettingsStore& defaults() const;
    // Loads uploads.json, puts interrupted uploads back in the queue, starts
    // the network watch and the retry timer. Once.
    UploadManager& startUploads();
    UploadManager* uploads() { return uploads_.get(); }

private:
    AppSettings& settings_;
    const PresetStore& presets_;
    std::filesystem::path library_;
    BackendConfig config_;
    HttpClient http_;
    Keychain keychain_;
    AuthService auth_;
    UploadRenderer renderer_;
    std::unique_ptr<UploadManager> uploads_;
};

}  // namespace kivo
