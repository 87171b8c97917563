#pragma once

#include "editor_ui/ShareAccess.h"

namespace kivo {

class AuthService;
class UploadManager;

// The editor's Share command over the application's account and upload
// queue: enabled while a user is signed in, and sharing queues the
// recording's edit for upload (the queue copies the link). Main thread.
class AppShareAccess : public ShareAccess {
    Q_OBJECT
public:
    // Borrows both; they outlive this object (the application's cloud
    // services own them).
    AppShareAccess(AuthService& auth, UploadManager& uploads, QObject* parent = nullptr);

    bool signedIn() const override;
    void shareProject(const std::filesystem::path& recording) override;

private:
    AuthService& auth_;
    UploadManager& uploads_;
};

}  // namespace kivo
