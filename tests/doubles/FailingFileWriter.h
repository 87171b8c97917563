#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>

#include "platform/AtomicFileWriter.h"

namespace kivo::test {

// A file writer that writes through to the file until `bytesBeforeFailure`
// bytes are in, then fails with `error` (a full disk by default); at most
// `bytesPerCall` go in a call, as a short write would. `syncError` makes the
// final sync fail instead.
class FailingFileWriter final : public AtomicFileWriter {
public:
    std::size_t bytesBeforeFailure = std::numeric_limits<std::size_t>::max();
    int error = ENOSPC;
    std::size_t bytesPerCall = std::numeric_limits<std::size_t>::max();
    int syncError = 0;
    std::size_t written = 0;

    ssize_t write(int fd, const char* data, std::size_t size) override {
        if (written >= bytesBeforeFailure) {
            errno = error;
            return -1;
        }
        const std::size_t take = std::min({size, bytesPerCall, bytesBeforeFailure - written});
        const ssize_t n = ::write(fd, data, take);
        if (n > 0) written += std::size_t(n);
        return n;
    }

    int sync(int fd) override {
        if (syncError != 0) {
            errno = syncError;
            return -1;
        }
        return ::fsync(fd);
    }
};

}  // namespace kivo::test
