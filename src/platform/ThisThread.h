#pragma once

#include <string>

namespace kivo::ThisThread {

// Names the calling thread as top, gdb and /proc show it. The kernel keeps
// 15 bytes of a name, so labels are that short ("kivo." and a role).
void name(const std::string& label);

}  // namespace kivo::ThisThread
