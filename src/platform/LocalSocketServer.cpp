#include "platform/LocalSocketServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kivo {

namespace {

// A peer that sends more than this without a line end is not one of ours.
constexpr size_t maxLine = 4096;

}  // namespace

struct LocalSocketServer::Peer {
    std::unique_ptr<QSocketNotifier> readable;
    std::string pending;
};

LocalSocketServer::LocalSocketServer(const std::filesystem::path& path, Answer answer)
    : path_(path), answer_(std::move(answer)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof(address.sun_path)) throw std::system_error(ENAMETOOLONG, std::generic_category(), name);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    ::unlink(name.c_str());
    // For this user alone before anyone can connect: connecting needs write
    // permission on the file, and nobody connects before listen.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(name.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd_, 16) != 0) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), name);
    }
    listening_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(listening_.get(), &QSocketNotifier::activated, [this] { accept(); });
}

LocalSocketServer::~LocalSocketServer() {
    listening_.reset();
    for (auto& [fd, peer] : peers_) {
        peer->readable.reset();
        ::close(fd);
    }
    ::close(fd_);
    ::unlink(path_.c_str());
}

void LocalSocketServer::accept() {
    while (true) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // EAGAIN: all taken. Anything else (out of descriptors): the
            // waiting peer is refused by its own time limit, the next
            // activation tries again.
            return;
        }
        auto peer = std::make_unique<Peer>();
        peer->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(peer->readable.get(), &QSocketNotifier::activated, [this, fd] { read(fd); });
        peers_[fd] = std::move(peer);
    }
}

void LocalSocketServer::read(int fd) {
    const auto found = peers_.find(fd);
    if (found == peers_.end()) return;
    Peer& peer = *found->second;
    char buffer[256];
    while (true) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            peer.pending.append(buffer, size_t(got));
            if (peer.pending.size() > maxLine && peer.pending.find('\n') == std::string::npos) return drop(fd);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        // Closed or failed: nobody would read an answer.
        return drop(fd);
    }
    size_t end;
    while ((end = peer.pending.find('\n')) != std::string::npos) {
        const std::string line = peer.pending.substr(0, end);
        peer.pending.erase(0, end + 1);
        const std::string reply = answer_(line);
        if (!reply.empty() && ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN)
            return drop(fd);
    }
}

void LocalSocketServer::drop(int fd) {
    const auto found = peers_.find(fd);
    if (found == peers_.end()) return;
    // The notifier stops before its descriptor closes (a new connection may
    // get the number); deleted later, as this may run inside its activation.
    QSocketNotifier* readable = found->second->readable.release();
    readable->setEnabled(false);
    readable->deleteLater();
    peers_.erase(found);
    ::close(fd);
}

}  // namespace kivo
