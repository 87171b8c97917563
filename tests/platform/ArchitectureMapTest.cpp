// The map in docs/ARCHITECTURE.md is where a newcomer starts: every folder of
// src/ and every thread or queue the code names must be found there, so the map
// can't silently fall behind the code.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path sourceRoot = fs::path(KIVO_SOURCE_DIR) / "src";

// The labels given to threads and serial queues: string literals "kivo.<name>".
std::set<std::string> threadLabels() {
    static const std::regex label("\"(kivo\\.[a-z][a-z.]*[a-z])\"");
    std::set<std::string> labels;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string text = readAll(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), label), end; it != end; ++it) labels.insert((*it)[1]);
    }
    return labels;
}

std::set<std::string> folders() {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot))
        if (entry.is_directory()) names.insert(fs::relative(entry.path(), sourceRoot).generic_string() + "/");
    return names;
}

TEST(ArchitectureMap, NamesEveryThreadLabelAndFolder) {
    const std::string map = readAll(fs::path(KIVO_SOURCE_DIR) / "docs" / "ARCHITECTURE.md");
    ASSERT_FALSE(map.empty()) << "docs/ARCHITECTURE.md is missing";
    const auto labels = threadLabels();
    ASSERT_FALSE(labels.empty()) << "no thread label found under " << sourceRoot;
    for (const auto& name : labels)
        EXPECT_NE(map.find("`" + name + "`"), std::string::npos) << name << " is started in src/ but not in the map";
    for (const auto& name : folders())
        EXPECT_NE(map.find("`" + name + "`"), std::string::npos) << "src/" << name << " is not in the map";
}

}  // namespace
