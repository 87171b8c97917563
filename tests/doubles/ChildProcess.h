#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace kivo::test {

// Code a test runs in a child copy of its own test program: the program
// started as `<program> --kivo-child=<name> <argument>` runs that entry
// instead of its tests, so the entry never shows up as a (skipped) test.
using ChildEntry = int (*)(const std::string& argument);

// Registers an entry under its name; use KIVO_TEST_CHILD.
bool registerChild(const char* name, ChildEntry entry);

// Starts this program as the child `name`; the pid, or -1. `environment`
// sets variables for the child only (e.g. DISPLAY: another X server).
pid_t startChild(const std::string& name, const std::string& argument,
                 const std::map<std::string, std::string>& environment = {});

// Waits up to `seconds` for a child to end: its exit code, or -1 when it was
// killed by a signal or had to be killed at the deadline.
int waitForChild(pid_t pid, double seconds);

// In main: the exit code of the child entry the arguments name, if they name one.
std::optional<int> runChildIfAsked(int argc, char** argv);

}  // namespace kivo::test

// Defines a child entry: KIVO_TEST_CHILD(Name) { ...use `argument`...; return 0; }
#define KIVO_TEST_CHILD(name)                                       \
    static int kivoChild_##name(const std::string& argument);       \
    [[maybe_unused]] static const bool kivoChildRegistered_##name = \
        ::kivo::test::registerChild(#name, &kivoChild_##name);      \
    static int kivoChild_##name(const std::string& argument)
