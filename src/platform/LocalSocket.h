#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// One end of a Unix stream socket, used the blocking way with a time limit on
// every step: for a short exchange of lines before the event loop runs.
// Writes never raise SIGPIPE: a peer gone mid-write is a failed write.
class LocalSocket {
public:
    // Connected to whoever listens at `path`; nothing when nobody does (no
    // socket, a stale one, refused) or it didn't take the connection within
    // `timeoutMs`.
    static std::optional<LocalSocket> connect(const std::filesystem::path& path, int timeoutMs);

    LocalSocket(LocalSocket&& other) noexcept;
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    ~LocalSocket();

    // False when not all of it went out within `timeoutMs`.
    bool write(std::string_view bytes, int timeoutMs);

    enum class Read { line, closed, timedOut };
    // Waits up to `timeoutMs` for a whole line (put in `line`, without its
    // newline). `closed`: the peer closed (or failed) before a whole line.
    Read readLine(std::string& line, int timeoutMs);

private:
    explicit LocalSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
    // Bytes read past the last line handed out.
    std::string pending_;
};

}  // namespace kivo
