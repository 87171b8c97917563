// The single-instance socket's two ends: a server on this thread's event
// loop, a blocking peer on a thread of its own.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/LocalSocket.h"
#include "platform/LocalSocketServer.h"

using namespace kivo;

namespace {

namespace fs = std::filesystem;

// Runs `peer` on a thread while this one's event loop serves.
void withPeer(const std::function<void()>& peer) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        peer();
        done = true;
    });
    const bool ended = test::spinUntil([&] { return done.load(); });
    thread.join();
    ASSERT_TRUE(ended);
}

LocalSocketServer::Answer echo(std::vector<std::string>& heard) {
    return [&heard](const std::string& line) {
        heard.push_back(line);
        return "heard " + line + "\n";
    };
}

}  // namespace

// Lines come whole however the bytes arrive: a part of one waits for its
// end, two at once are answered in turn on the same connection.
TEST(LocalSocket, EachWholeLineIsAnsweredInTurn) {
    test::TempDir dir;
    std::vector<std::string> heard;
    LocalSocketServer server(dir / "s", echo(heard));
    std::vector<std::string> answers;
    LocalSocket::Read partial = LocalSocket::Read::line;
    withPeer([&] {
        auto peer = LocalSocket::connect(dir / "s", 1000);
        if (!peer) return;
        std::string line;
        peer->write("reo", 1000);
        partial = peer->readLine(line, 200);
        peer->write("pen\nping\n", 1000);
        while (answers.size() < 2 && peer->readLine(line, 60000) == LocalSocket::Read::line) answers.push_back(line);
    });
    EXPECT_EQ(partial, LocalSocket::Read::timedOut) << "a part of a line was answered";
    EXPECT_EQ(heard, (std::vector<std::string>{"reopen", "ping"}));
    EXPECT_EQ(answers, (std::vector<std::string>{"heard reopen", "heard ping"}));
}

// The socket's file: made for this user alone over whatever a crashed run
// left there, removed with the server; after that nobody is reached.
TEST(LocalSocket, TheFileIsTheUsersAloneAndGoesWithTheServer) {
    test::TempDir dir;
    std::ofstream(dir / "s") << "left by a crashed run";
    std::vector<std::string> heard;
    auto server = std::make_unique<LocalSocketServer>(dir / "s", echo(heard));
    struct stat facts {};
    ASSERT_EQ(::stat((dir / "s").c_str(), &facts), 0);
    EXPECT_TRUE(S_ISSOCK(facts.st_mode));
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    server.reset();
    EXPECT_FALSE(fs::exists(dir / "s"));
    EXPECT_FALSE(LocalSocket::connect(dir / "s", 1000));
}

// A peer waiting for an answer the server never gives learns of the close
// at once, not at the end of its wait.
TEST(LocalSocket, APeerWaitingForAnAnswerSeesTheServerClose) {
    test::TempDir dir;
    std::atomic<bool> asked{false};
    auto server = std::make_unique<LocalSocketServer>(dir / "s", [&](const std::string&) {
        asked = true;
        return std::string();
    });
    std::atomic<bool> done{false};
    LocalSocket::Read read = LocalSocket::Read::line;
    std::thread peerThread([&] {
        if (auto peer = LocalSocket::connect(dir / "s", 1000); peer && peer->write("reopen\n", 1000)) {
            std::string line;
            read = peer->readLine(line, 60000);
        }
        done = true;
    });
    const bool wasAsked = test::spinUntil([&] { return asked.load() || done.load(); });
    server.reset();
    const bool ended = test::spinUntil([&] { return done.load(); });
    peerThread.join();
    ASSERT_TRUE(wasAsked && ended);
    EXPECT_EQ(read, LocalSocket::Read::closed);
}

// Nobody at the other end: no file, a stale socket nobody listens on, a
// path longer than a socket's address holds. The server refuses the last
// with the reason.
TEST(LocalSocket, NobodyListeningIsNoConnection) {
    test::TempDir dir;
    EXPECT_FALSE(LocalSocket::connect(dir / "none", 1000));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string stale = (dir / "stale").string();
    std::memcpy(address.sun_path, stale.c_str(), stale.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(dir / "stale"));
    EXPECT_FALSE(LocalSocket::connect(dir / "stale", 1000));

    const fs::path tooLong = dir / std::string(120, 'x');
    EXPECT_FALSE(LocalSocket::connect(tooLong, 1000));
    EXPECT_THROW(LocalSocketServer(tooLong, [](const std::string&) { return std::string(); }), std::system_error);
}

// A peer that sends a stream with no line end is not one of ours: dropped,
// and the server goes on answering others.
TEST(LocalSocket, APeerWithoutLineEndsIsDropped) {
    test::TempDir dir;
    std::vector<std::string> heard;
    LocalSocketServer server(dir / "s", echo(heard));
    LocalSocket::Read flood = LocalSocket::Read::line;
    std::string answer;
    withPeer([&] {
        if (auto peer = LocalSocket::connect(dir / "s", 1000)) {
            peer->write(std::string(64 * 1024, 'x'), 60000);
            std::string line;
            flood = peer->readLine(line, 60000);
        }
        if (auto peer = LocalSocket::connect(dir / "s", 1000); peer && peer->write("ping\n", 1000))
            peer->readLine(answer, 60000);
    });
    EXPECT_EQ(flood, LocalSocket::Read::closed);
    EXPECT_EQ(answer, "heard ping");
    EXPECT_EQ(heard, (std::vector<std::string>{"ping"}));
}
