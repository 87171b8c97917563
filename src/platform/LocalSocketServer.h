#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace kivo {

// Listens on a Unix stream socket for short exchanges of lines, on the
// thread that made it (its event loop): each line a peer sends is handed to
// `answer`, and what it returns, unless empty, is sent back (`answer` must
// not end the server). The socket file
// is for this user alone, and it is removed when the server closes. A few
// bytes a peer: peers send a line and wait.
class LocalSocketServer {
public:
    using Answer = std::function<std::string(const std::string& line)>;

    // Listens at `path`, replacing what is there (a socket a crashed run
    // left: the caller knows it stale). Throws std::system_error with the
    // reason when it can't.
    LocalSocketServer(const std::filesystem::path& path, Answer answer);
    // Closes every connection (their peers see the close) and removes the
    // socket file.
    ~LocalSocketServer();
    LocalSocketServer(const LocalSocketServer&) = delete;
    LocalSocketServer& operator=(const LocalSocketServer&) = delete;

private:
    struct Peer;
    void accept();
    void read(int fd);
    void drop(int fd);

    std::filesystem::path path_;
    Answer answer_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
    // Open connections by descriptor.
    std::map<int, std::unique_ptr<Peer>> peers_;
};

}  // namespace kivo
