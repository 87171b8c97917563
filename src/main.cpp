/*
 * Starts the app, or first hands the arguments after "--selftest" to the self-test when that
 * option is given.
 */
#include <cstring>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "selftest/SelfTest.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--selftest") == 0) {
            std::vector<std::string> rest(argv + i + 1, argv + argc);
            kivo::SelfTest::run(argc, argv, std::move(rest));
        }
    }
    return kivo::AppDelegate::run(argc, argv);
}
