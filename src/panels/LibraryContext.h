#pragma once

#include <filesystem>
#include <functional>

#include "platform/media/MediaPlayer.h"

namespace kivo {

class AuthService;
class LibraryStore;
class ThumbnailCache;
class UploadManager;

// What the library window's views use, owned elsewhere (the application's
// services outlive the window). Main thread.
struct LibraryContext {
    LibraryStore* library = nullptr;       // required
    ThumbnailCache* thumbnails = nullptr;  // required
    UploadManager* uploads = nullptr;      // none: every recording is local
    AuthService* auth = nullptr;           // none: nobody is signed in
    MediaPlayer::Options player;           // the detail's sound output
    std::function<void(const std::filesystem::path&)> openEditor;
    std::function<void()> showSettings;  // opens on the Account tab when signed out
    std::function<void(const std::filesystem::path&)> reveal;
};

}  // namespace kivo
