#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QThread>

#include <string>
#include <system_error>

#include "platform/LocalSocket.h"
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

QString SingleInstance::socketPath(const QString& socketName) {
    return QDir(QDir::tempPath()).filePath(socketName);
}

QString SingleInstance::claimPath(const QString& socketName) {
    return socketPath(socketName) + QStringLiteral(".claim");
}

SingleInstance::Answer SingleInstance::askToReopen(bool waitForAnswer) {
    std::optional<LocalSocket> peer = LocalSocket::connect(socketPath(name_).toStdString(), 1000);
    if (!peer) return Answer::none;
    if (!peer->write("reopen\n", 1000)) return Answer::none;
    // A KIVO of an earlier version shows its panel and says nothing.
    if (!waitForAnswer) return Answer::shown;
    std::string line;
    switch (peer->readLine(line, answerWaitMs)) {
        case LocalSocket::Read::line:
            return line.starts_with("shown") ? Answer::shown : Answer::none;
        case LocalSocket::Read::closed:
            // Closed without an answer: its loop ended meanwhile.
            return Answer::none;
        case LocalSocket::Read::timedOut:
            launchLog.warning("the running KIVO doesn't answer; this launch ends");
            return Answer::shown;
    }
    return Answer::none;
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
    try {
        server_ = std::make_unique<LocalSocketServer>(socketPath(name_).toStdString(), [this](const std::string& line) {
            if (!line.starts_with("reopen")) return std::string();
            emit reopenRequested();
            return std::string("shown\n");
        });
    } catch (const std::system_error& e) {
        Log::warning(std::string("single-instance socket unavailable: ") + e.what());
    }
}

void SingleInstance::stopAnswering() {
    // Its connections close with it: a launch waiting on one sees the close
    // and waits for the claim instead.
    server_.reset();
}

}  // namespace kivo
