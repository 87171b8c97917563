#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/Log.h"

namespace kivo::AtomicFile {

namespace {
FileError failure(const std::filesystem::path& path, int err) {
    return FileError("Couldn't write " + path.string() + ": " + std::strerror(err),
                     std::error_code(err, std::generic_category()));
}

// The process's umask, read without changing it: umask() can only be read by
// setting it, which would race with every other thread creating files.
mode_t readUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// Read while the process starts, before other threads exist.
const mode_t processUmask = readUmask();

class SystemWriter final : public AtomicFileWriter {
public:
    ssize_t write(int fd, const char* data, std::size_t size) override { return ::write(fd, data, size); }
    int sync(int fd) override { return ::fsync(fd); }
};
}  // namespace

void write(const std::filesystem::path& path, std::string_view bytes) {
    SystemWriter writer;
    write(path, bytes, writer);
}

void write(const std::filesystem::path& path, std::string_view bytes, AtomicFileWriter& writer) {
    namespace fs = std::filesystem;
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw failure(path, errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw failure(path, err);
    };
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = writer.write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        data += n;
        left -= size_t(n);
    }
    // Same permissions as a plain new file (mkstemp makes it 0600).
    if (::fchmod(fd, 0666 & ~processUmask) != 0) fail(errno);
    if (writer.sync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(pattern.c_str());
        throw failure(path, err);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(pattern.c_str());
        throw failure(path, err);
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

std::optional<std::string> read(const std::filesystem::path& path) {
    // Without blocking and only a regular file: a named pipe or a device in
    // a file's place would otherwise hold the reader for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        Log::warning("not a regular file, not read: " + path.string());
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, size_t(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace kivo::AtomicFile
