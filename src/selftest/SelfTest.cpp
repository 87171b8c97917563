/*
 * Runs one named self-test group and turns its result into the exit status. run() chooses the
 * group, refuses guarded ones without a test folder, and starts a Qt event loop; from there
 * dispatch() sorts the arguments, awaits the group and ends the process through verdict(). Normal
 * shutdown is skipped on purpose, so output has to be flushed before each exit. Groups report
 * through check() and info(), which print at once.
 */
#include "selftest/SelfTest.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/Log.h"
#include "platform/TestMode.h"

namespace kivo::SelfTest {

namespace {

void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed per line, so that what was printed survives a process that is killed or aborts.
    std::fflush(stdout);
}

// Leaves without running destructors or exit handlers, so objects and threads still alive are not
// torn down. Stdio and the log are flushed by hand because _Exit does not do it.
[[noreturn]] void finish(int status) {
    std::fflush(stdout);
    Log::flush();
    std::_Exit(status);
}

[[noreturn]] void verdict(bool passed, const std::string& name) {
    printLine((passed ? "PASS " : "FAIL ") + name);
    finish(passed ? 0 : 1);
}

std::string usage(const Group& group) {
    std::string line = "usage: kivo --selftest " + group.name;
    for (const auto& a : group.arguments) line += a.optional ? " [<" + a.name + ">]" : " <" + a.name + ">";
    return line;
}

// Takes its parameters by value: the coroutine outlives the timer callback that starts it, and
// references would dangle after the first suspension.
QCoro::Task<void> dispatch(std::string name, std::vector<std::string> arguments) {
    const auto& table = groups();
    auto it = std::find_if(table.begin(), table.end(), [&](const Group& g) { return g.name == name; });
    if (it == table.end()) {
        printLine("unknown test " + name);
        verdict(false, name);
    }
    const Group& group = *it;
    // Drops the group's name. The minimum covers an empty list, where the name was defaulted to
    // "logic".
    std::vector<std::string> given(arguments.begin() + std::min<size_t>(1, arguments.size()), arguments.end());
    const size_t required = static_cast<size_t>(
        std::count_if(group.arguments.begin(), group.arguments.end(), [](const Argument& a) { return !a.optional; }));
    if (given.size() < required) {
        printLine(usage(group));
        verdict(false, name);
    }
    // Values go to the arguments in order; optional ones take a value only
    // while there are more values than required arguments left.
    size_t spare = given.size() - required;
    // One slot per declared argument, so the indexes match group.arguments; an optional argument
    // left out stays an empty string. For [a] <b>, one value goes to b as nothing is spare, and
    // two values fill both.
    std::vector<std::string> placed(group.arguments.size());
    size_t next = 0;
    for (size_t i = 0; i < placed.size() && next < given.size(); ++i) {
        if (group.arguments[i].optional) {
            if (spare == 0) continue;
            --spare;
        }
        placed[i] = given[next++];
    }
    given = std::move(placed);
    for (size_t i = 0; i < given.size(); ++i) {
        // Empty means not given, and must not turn into the current folder. If the path cannot be
        // made absolute, the text is passed on as typed.
        if (!group.arguments[i].isPath || given[i].empty()) continue;
        std::error_code ec;
        auto abs = std::filesystem::absolute(given[i], ec);
        if (!ec) given[i] = abs.lexically_normal().string();
    }
    bool passed = false;
    try {
        passed = co_await group.run(std::move(given));
    } catch (const std::exception& e) {
        printLine(std::string("ERROR: ") + e.what());
        passed = false;
    }
    verdict(passed, name);
}

}  // namespace

// Groups that run() refuses to start unless a test folder is set.
const std::vector<std::string>& guardedNames() {
    static const std::vector<std::string> names{"tus",   "pipeline",    "keychain", "render",
                                                "toast", "crash-write", "recover"};
    return names;
}

bool check(bool condition, const std::string& label) {
    printLine((condition ? "  ok  " : "  FAIL") + std::string(" ") + label);
    return condition;
}

void info(const std::string& line) {
    printLine(line);
}

// printf-style formatting into a fixed buffer: a result longer than 511 characters is cut, not
// overrun.
std::string format(const char* pattern, ...) {
    char text[512];
    va_list values;
    va_start(values, pattern);
    std::vsnprintf(text, sizeof text, pattern, values);
    va_end(values);
    return text;
}

int run(int argc, char** argv, std::vector<std::string> arguments) {
    std::string name = arguments.empty() ? "logic" : arguments.front();
    const auto& guarded = guardedNames();
    // Tested before the application object exists, so a refused group has touched nothing.
    if (std::find(guarded.begin(), guarded.end(), name) != guarded.end() && !TestMode::root()) {
        printLine("set KIVO_TEST_DIR: account tests must not touch your real sign-in or library");
        finish(1);
    }
    // Drawing groups need a GUI application; without a display they still
    // run on the offscreen platform.
    const char* display = std::getenv("DISPLAY");
    // Must precede QApplication, which reads the variable when it is constructed. An empty DISPLAY
    // counts as none, and a platform chosen by the caller is kept.
    if ((!display || !*display) && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Otherwise a group closing its last window would end the event loop before its verdict.
    QApplication::setQuitOnLastWindowClosed(false);
    // Deferred until the loop runs, which awaited timers and futures need. The returned task is
    // dropped, but a QCoro coroutine carries on without it.
    QTimer::singleShot(0, [name, arguments] { dispatch(name, arguments); });
    app.exec();
    // Reached only if the loop ends before a verdict, which counts as a failure.
    finish(1);
}

}  // namespace kivo::SelfTest
