#pragma once

#include <string>

namespace kivo::Uuid {

// A random UUID in upper-case text, 8-4-4-4-12.
std::string make();

}  // namespace kivo::Uuid
