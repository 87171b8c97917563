#pragma once

#include <QObject>

#include <filesystem>

namespace kivo {

// What the editor's Share command needs of the application: whether a user is
// signed in, and the upload queue that shares a recording. The application
// implements it over its account and upload services. Main thread only.
class ShareAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool signedIn() const = 0;
    // Queues the recording's edit for upload and copies its link when ready.
    virtual void shareProject(const std::filesystem::path& recording) = 0;

signals:
    void signedInChanged();
};

}  // namespace kivo
