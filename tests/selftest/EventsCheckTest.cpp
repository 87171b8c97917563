/*
 * Runs the events check twice in this process with the temporary folder redirected, then examines
 * the files it left and the text it printed.
 */
#include <gtest/gtest.h>
#include <QDir>

#include <cstdlib>
#include <optional>
#include <string>

#include "doubles/TempDir.h"
#include "selftest/EventsCheck.h"
#include "selftest/SelfTest.h"

using namespace kivo;

namespace {

// Points the temporary folder at a folder of the test's own for a while, so
// the files the check leaves are counted exactly and removed afterwards.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::filesystem::path& path) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolder() {
        // A variable that was unset is removed again, since setting it to an empty string would be
        // a different state.
        if (previous_)
            setenv("TMPDIR", previous_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> previous_;
};

}  // namespace

TEST(EventsCheck, PassesAndLeavesADifferentEventsFileEachRun) {
    test::TempDir dir;
    QStringList left;
    std::string out;
    {
        TemporaryFolder tmp(dir.path());
        testing::internal::CaptureStdout();
        EXPECT_TRUE(SelfTest::events());
        EXPECT_TRUE(SelfTest::events());
        out = testing::internal::GetCapturedStdout();
        // Listed while the guard is still alive; after the block, QDir::tempPath() would name the
        // usual folder again. Two files prove that the second run didn't overwrite the first's.
        left = QDir(QDir::tempPath()).entryList({"events-*.json"}, QDir::Files);
    }
    EXPECT_EQ(left.size(), 2) << left.join(", ").toStdString();
    // Counts the lines of both runs together.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 36);
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    const auto& groups = SelfTest::groups();
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [](const auto& g) { return g.name == "events"; }));
}
