#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/AtomicFileWriter.h"

namespace kivo {

// A failed file write; what() names the file and the reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    FileError(const std::string& what, std::error_code code) : std::runtime_error(what), code_(code) {}

    // The system's error behind the failure; empty when there was none.
    const std::error_code& code() const { return code_; }

private:
    std::error_code code_;
};

namespace AtomicFile {

// Writes bytes to a temporary file in the same folder, fsyncs it and renames
// it over path, so readers see the old content or the new one, never a part.
// Throws FileError; on failure the old file is untouched and no temporary
// file is left behind.
void write(const std::filesystem::path& path, std::string_view bytes);
// The same through the given writer.
void write(const std::filesystem::path& path, std::string_view bytes, AtomicFileWriter& writer);

// Whole file as bytes; nothing when it cannot be opened or is not a regular
// file (never blocks on a named pipe or a device).
std::optional<std::string> read(const std::filesystem::path& path);

}  // namespace AtomicFile
}  // namespace kivo
