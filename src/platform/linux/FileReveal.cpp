/*
 * Asks the desktop's file manager over D-Bus to select a file and, if that call brings no reply,
 * opens the parent folder instead. The blocking call runs on a queue shared by every request; the
 * fallback hops to the main thread.
 */
#include "platform/linux/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace kivo::FileReveal {

void reveal(const std::filesystem::path& file) {
    static SerialQueue queue("kivo.reveal");
    // `file` is captured by copy, because the caller's reference may be gone when the job runs.
    queue.post([file] {
        const QString path = QString::fromStdString(file.string());
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // Blocks this queue for at most 3000 ms; a timeout comes back as an error message.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
        Log::warning("no file manager answered (" + reply.errorMessage().toStdString() + "); opening the folder");
        const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
        MainThread::post([folder] {
            if (!QDesktopServices::openUrl(folder))
                Log::error("the folder couldn't be opened: " + folder.toString().toStdString());
        });
    });
}

}  // namespace kivo::FileReveal
