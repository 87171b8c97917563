#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "platform/Log.h"

namespace kivo::test {

// Everything written to the application log so far.
inline std::string logText() {
    Log::flush();
    std::ifstream in(Log::url());
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace kivo::test
