/*
 * Runs the kivo binary's toast group with its configuration and test folders set inside a
 * temporary one, and expects exactly its two lines.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "doubles/TempDir.h"

TEST(ToastCheck, EightToastsComeAndGoWithoutACrash) {
    kivo::test::TempDir dir;
    // Copied whole before the additions, as setProcessEnvironment replaces what the child would
    // otherwise inherit.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("KIVO_TEST_DIR", QString::fromStdString((dir / "test").string()));
    QProcess kivo;
    kivo.setProcessEnvironment(env);
    kivo.start(KIVO_BINARY, {"--selftest", "toast"});
    ASSERT_TRUE(kivo.waitForFinished(600000));
    const QString text = QString::fromUtf8(kivo.readAllStandardOutput());
    EXPECT_EQ(kivo.exitCode(), 0);
    EXPECT_EQ(text, "  ok   eight toasts shown and dismissed without a crash\nPASS toast\n");
}
