#include "app/AppShareAccess.h"

#include "cloud/AuthService.h"
#include "cloud/UploadManager.h"

namespace kivo {

AppShareAccess::AppShareAccess(AuthService& auth, UploadManager& uploads, QObject* parent)
    : ShareAccess(parent), auth_(auth), uploads_(uploads) {
    connect(&auth_, &AuthService::accountChanged, this, &ShareAccess::signedInChanged);
}

bool AppShareAccess::signedIn() const {
    return auth_.userID().has_value();
}

void AppShareAccess::shareProject(const std::filesystem::path& recording) {
    // Signed out meanwhile: the button is about to be disabled; nothing to do.
    if (!signedIn()) return;
    uploads_.shareProject(recording);
}

}  // namespace kivo
