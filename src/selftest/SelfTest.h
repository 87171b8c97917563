#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// One check group of the table: its name, the arguments it needs (paths are
// made absolute before the call) and the operation. A group returns true
// when all its checks passed and may throw; what() is then reported.
struct Argument {
    std::string name;
    bool isPath = true;
    // May be left out. Values fill the arguments in order; an optional one
    // takes a value only while more values than required arguments remain,
    // otherwise it gets an empty text.
    bool optional = false;
};

struct Group {
    std::string name;
    std::vector<Argument> arguments;
    std::function<QCoro::Task<bool>(std::vector<std::string> arguments)> run;
};

// Names refused unless KIVO_TEST_DIR is set.
const std::vector<std::string>& guardedNames();

// The table, in its fixed order; groups join as their code is built.
const std::vector<Group>& groups();

// The arguments after "--selftest". Runs the group on the main thread's event
// loop and ends the process with its status; never returns.
[[noreturn]] int run(int argc, char** argv, std::vector<std::string> arguments);

// Prints "  ok   label" or "  FAIL label" and returns the condition.
bool check(bool condition, const std::string& label);

// Prints an information line as it stands.
void info(const std::string& line);

// A printf-style line for check labels and information lines (512 bytes at
// most, cut beyond). The compiler checks each call's values against its
// pattern.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

}  // namespace kivo::SelfTest
