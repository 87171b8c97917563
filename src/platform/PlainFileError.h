#pragma once

#include <string>
#include <system_error>

namespace kivo::PlainFileError {

// Why a file or folder couldn't be written, moved or made, told in the
// user's words rather than the system's ("Operation not permitted"): a
// whole sentence to follow "Couldn't save your changes: " and the like.
// The system's words belong in the log.
std::string sentence(const std::error_code& error);

}  // namespace kivo::PlainFileError
