#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kivo {

// Where AtomicFile::write puts the bytes of its temporary file. The system's
// writer calls ::write and ::fsync; tests hand in one that fails on purpose
// (a full disk after N bytes), so the failure paths hold whoever runs them.
class AtomicFileWriter {
public:
    virtual ~AtomicFileWriter() = default;
    // As ::write: the bytes written (perhaps fewer than asked), or -1 with
    // errno set.
    virtual ssize_t write(int fd, const char* data, std::size_t size) = 0;
    // As ::fsync: 0, or -1 with errno set.
    virtual int sync(int fd) = 0;
};

}  // namespace kivo
