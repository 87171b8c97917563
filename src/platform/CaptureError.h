#pragma once

#include <stdexcept>
#include <string>

namespace kivo {

// A capture source (screen, window, sound device, camera) that cannot be
// opened or has gone; what() is the sentence shown to the user.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // For a library loader whose failure is a capture source's.
    [[noreturn]] static void raise(const std::string& sentence) { throw CaptureError(sentence); }
};

// No camera is connected at all: nothing was refused, there is just no
// picture to show.
class NoCameraError : public CaptureError {
public:
    using CaptureError::CaptureError;
};

}  // namespace kivo
