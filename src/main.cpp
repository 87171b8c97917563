#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "selftest/SelfTest.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--selftest") == 0) {
            std::vector<std::string> rest(argv + i + 1, argv + argc);
            kivo::SelfTest::run(argc, argv, std::move(rest));
        }
    }
    std::cout << "KIVO: the recording panel is not part of this build yet; try --selftest." << std::endl;
    return 0;
}
