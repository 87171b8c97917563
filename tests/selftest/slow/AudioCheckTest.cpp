/*
 * Has a script generate the audio fixture in a temporary folder, then runs the audio group on it
 * twice through the real binary.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "doubles/TempDir.h"

// The "audio" group on the fixture that `make test` makes for it.
TEST(AudioCheckGroup, PassesOnTheSpokenFixture) {
    kivo::test::TempDir dir;
    const QString folder = QString::fromStdString((dir / "audio").string());
    QProcess script;
    script.start("bash", {QString(KIVO_TEST_DATA_DIR) + "/../scripts/audio-fixture.sh", folder});
    ASSERT_TRUE(script.waitForFinished(600000));
    // Without a fixture the runs below would fail for an unrelated reason, so stop here and show
    // the script's own errors.
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    // One environment serves both runs, so the second meets the settings, state and test folders
    // the first left behind.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("XDG_STATE_HOME", QString::fromStdString((dir / "state").string()));
    env.insert("KIVO_TEST_DIR", QString::fromStdString((dir / "test").string()));
    for (int run = 0; run < 2; ++run) {  // a second run starts from a rebuilt project folder
        QProcess kivo;
        kivo.setProcessEnvironment(env);
        kivo.start(KIVO_BINARY, {"--selftest", "audio", folder});
        ASSERT_TRUE(kivo.waitForFinished(600000));
        const std::string text = kivo.readAllStandardOutput().toStdString();
        EXPECT_EQ(kivo.exitCode(), 0) << text;
        EXPECT_NE(text.find("PASS audio"), std::string::npos) << text;
        EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
        // Fixes only where the first speech region starts; its end is left open.
        EXPECT_NE(text.find("  speech regions: 1.0–"), std::string::npos) << text;
    }
}
