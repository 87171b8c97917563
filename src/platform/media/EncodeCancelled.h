#pragma once

#include <stdexcept>
#include <string>

namespace kivo {

// Thrown when a stop token ended an encode; no file was left behind and an
// earlier file at the destination is as it was.
class EncodeCancelled : public std::runtime_error {
public:
    EncodeCancelled() : std::runtime_error("The render was cancelled.") {}
};

}  // namespace kivo
