/*
 * Connects to a Unix stream socket as a client and exchanges newline-ended text over a
 * non-blocking descriptor. Writing and reading try the system call first and sleep in poll only
 * when the kernel reports it would block, with one deadline covering the whole call. Bytes that
 * arrive beyond a line stay in the object for the next read. The object owns the descriptor, and
 * -1 marks one that was moved from.
 */
#include "platform/LocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kivo {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped to 0 because poll takes a negative timeout as "wait forever".
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for `events` on fd until the deadline: the events seen, 0 at the
// deadline (or when it can't wait at all: the caller gives up).
short waitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew on each pass, so signals that interrupt poll can't
        // stretch the wait.
        const int n = ::poll(&p, 1, msLeft(deadline));
        if (n > 0) return p.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return 0;
    }
}

}  // namespace

std::optional<LocalSocket> LocalSocket::connect(const std::filesystem::path& path, int timeoutMs) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // `>=` keeps a byte for the terminating zero that the copy below includes.
    if (name.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // Owns fd from here on, so each later failure return closes it.
    LocalSocket socket(fd);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return socket;
        if (errno == EINTR) continue;
        // A listener whose queue is full this moment (it is busy): again, a
        // little later.
        if (errno == EAGAIN && msLeft(deadline) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        return std::nullopt;
    }
}

LocalSocket::LocalSocket(LocalSocket&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)) {
    other.fd_ = -1;
}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak when overwritten.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        pending_ = std::move(other.pending_);
        other.fd_ = -1;
    }
    return *this;
}

LocalSocket::~LocalSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool LocalSocket::write(std::string_view bytes, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        // May take only part of the bytes; the rest goes round again. After a false return the
        // peer may already have received a beginning.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(size_t(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN) return false;
        const short seen = waitFor(fd_, POLLOUT, deadline);
        // An error or hang-up without POLLOUT ends the write just as the deadline does.
        if (!(seen & POLLOUT)) return false;
    }
    return true;
}

LocalSocket::Read LocalSocket::readLine(std::string& line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Looked at before the socket: if "a\nb\n" came in one piece, the second call returns "b"
        // without receiving anything.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return Read::line;
        }
        char buffer[256];
        const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (got > 0) {
            pending_.append(buffer, size_t(got));
            continue;
        }
        // An unfinished line stays in pending_, and `line` is left untouched.
        if (got == 0) return Read::closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return Read::closed;
        const short seen = waitFor(fd_, POLLIN, deadline);
        if (seen == 0) return Read::timedOut;
        // Readable, hung up or failed: the next recv tells which.
    }
}

}  // namespace kivo
