// The program itself on the suite's X display, in folders of its own.
#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <sstream>
#include <string>

#include "doubles/TempDir.h"
#include "doubles/Wait.h"

namespace {

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// What the launch leaves out stays out once the panel is on screen: the
// network module, Qt Network and Qt's coroutines over it come with the first
// request (the single-instance socket needs none of them).
// Looked at once the libraries the panel's first paint starts loading are in
// (the log says so), so well after that paint.
TEST(LaunchOnScreen, ThePanelShowsWithoutTheNetworkModule) {
    kivo::test::TempDir dir;
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* place : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(place, QString::fromStdString((dir / place).string()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess kivo;
    kivo.setProcessEnvironment(env);
    kivo.setProcessChannelMode(QProcess::ForwardedChannels);
    kivo.start(KIVO_BINARY, {});
    ASSERT_TRUE(kivo.waitForStarted());
    const auto log = dir / "XDG_STATE_HOME" / "KIVO" / "kivo.log";
    const bool preloaded = kivo::test::spinUntil(
        [&] {
            return kivo.state() != QProcess::Running ||
                   fileText(log).find("media libraries: loaded ahead of use") != std::string::npos;
        },
        300000, 20);
    const std::string maps = fileText("/proc/" + std::to_string(kivo.processId()) + "/maps");
    kivo.terminate();
    if (!kivo.waitForFinished(60000)) kivo.kill();
    ASSERT_TRUE(preloaded) << "the panel never showed";
    ASSERT_FALSE(maps.empty()) << "the program ended early; its log:\n" << fileText(log);
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos);
    EXPECT_NE(maps.find("libavcodec"), std::string::npos) << "looked before the panel's libraries were in";
    EXPECT_EQ(maps.find("kivo-http.so"), std::string::npos);
    EXPECT_EQ(maps.find("libQCoro6Network"), std::string::npos);
    EXPECT_EQ(maps.find("libQt6Network"), std::string::npos);
}
