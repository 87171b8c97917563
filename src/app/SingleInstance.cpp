#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <string>
#include <system_error>

#include "platform/Log.h"
#include "platform/ScopedLog.h"

namespace kivo {

namespace {
constexpr LogScope launchLog("launch");

// How long a launch waits for the panel of an instance that took the
// connection: it answers at its loop's next turn, but a loaded machine may
// be slow. One that says nothing for this long is taken to have shown it.
constexpr int answerWaitMs = 30'000;
// Between two looks at the claim while its holder ends.
constexpr int retryMs = 100;
}  // namespace

SingleInstance::SingleInstance(const QString& key) : name_(socketName(key)) {}

SingleInstance::~SingleInstance() {
    stopAnswering();
    // Work still running as the program winds down (an export let run on
    // after Quit) ends only with the process: until then a launch waits.
    if (claim_) claim_->keepUntilExit();
}

QString SingleInstance::socketName(const QString& key) {
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("kivo-") + QString::fromLatin1(hash);
}

QString SingleInstance::claimPath(const QString& socketName) {
    // Where QLocalServer puts a socket of a plain name.
    return QDir(QDir::tempPath()).filePath(socketName + QStringLiteral(".claim"));
}

SingleInstance::Answer SingleInstance::askToReopen(bool waitForAnswer) {
    QLocalSocket peer;
    peer.connectToServer(name_);
    if (!peer.waitForConnected(1000)) return Answer::none;
    peer.write("reopen\n");
    peer.waitForBytesWritten(1000);
    // A KIVO of an earlier version shows its panel and says nothing.
    if (!waitForAnswer) return Answer::shown;
    QElapsedTimer waited;
    waited.start();
    while (!peer.canReadLine()) {
        // Closed without an answer: its loop ended meanwhile.
        if (peer.state() != QLocalSocket::ConnectedState && peer.bytesAvailable() == 0) return Answer::none;
        if (waited.elapsed() > answerWaitMs) {
            launchLog.warning("the running KIVO doesn't answer; this launch ends");
            return Answer::shown;
        }
        peer.waitForReadyRead(retryMs);
    }
    return peer.readLine().startsWith("shown") ? Answer::shown : Answer::none;
}

bool SingleInstance::handOver() {
    const QString claimFile = claimPath(name_);
    bool toldWaiting = false;
    while (true) {
        std::optional<HeldFile> claim;
        try {
            claim = HeldFile::tryHold(claimFile.toStdString());
        } catch (const std::system_error& e) {
            // Without a claim the socket alone tells a running KIVO, as it did
            // before there was one.
            launchLog.warning(std::string("no single-instance claim (") + e.what() + ")");
            if (askToReopen(false) == Answer::shown) return true;
            listen();
            return false;
        }
        if (claim) {
            // Held by nobody: no KIVO of this version runs. One of an earlier
            // version holds no claim but may still listen.
            if (askToReopen(false) == Answer::shown) return true;
            claim_ = std::move(claim);
            listen();
            return false;
        }
        // Another KIVO holds the claim: it shows its panel, or it has
        // stopped answering and finishes its last work (or is only starting
        // to listen). Looked at again until it answers or ends.
        if (askToReopen(true) == Answer::shown) return true;
        if (!toldWaiting) {
            launchLog.info("waiting for the KIVO that is ending to finish its work");
            toldWaiting = true;
        }
        QThread::msleep(retryMs);
    }
}

void SingleInstance::listen() {
    // A socket left by a crashed run is stale: the claim says nobody has it.
    QLocalServer::removeServer(name_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        Log::warning("single-instance socket unavailable: " + server_->errorString().toStdString());
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) return;
                if (!peer->readLine().startsWith("reopen")) return;
                emit reopenRequested();
                peer->write("shown\n");
                peer->flush();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
}

void SingleInstance::stopAnswering() {
    // The peers are the server's children: a launch waiting on one sees it
    // close and waits for the claim instead.
    server_.reset();
}

}  // namespace kivo
