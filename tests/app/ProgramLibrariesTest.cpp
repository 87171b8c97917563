#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>

#include "doubles/TempDir.h"

// The program's libraries come from the system: a file of a library's name
// in the folder KIVO is started from is never taken for it (the build once
// looked there first for every library, and failed to start on a bad one).
TEST(ProgramLibraries, NoneIsTakenFromTheFolderItStartsIn) {
    kivo::test::TempDir dir;
    for (const char* name : {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6", "libc.so.6"})
        std::ofstream(dir / name) << "not a library";
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("KIVO_TEST_DIR");
    QProcess kivo;
    kivo.setProcessEnvironment(env);
    kivo.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    // The self test refuses at once without its test folder: proof enough
    // that the program itself ran.
    kivo.start(KIVO_BINARY, {"--selftest", "render", "x"});
    ASSERT_TRUE(kivo.waitForFinished(600000));
    EXPECT_EQ(QString::fromUtf8(kivo.readAllStandardOutput()).trimmed(),
              "set KIVO_TEST_DIR: account tests must not touch your real sign-in or library")
        << kivo.readAllStandardError().toStdString();
    EXPECT_EQ(kivo.exitCode(), 1);
}
