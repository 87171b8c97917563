#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json_fwd.hpp>

#include "platform/BackendConfig.h"
#include "platform/net/HttpClient.h"

namespace kivo::test {

// The stand-in backend (tests/backend/standin.py) on 127.0.0.1 and a free
// port, started by the constructor and stopped by its PID in the destructor.
// Control calls block the test while running the event loop.
class StandIn {
public:
    static constexpr const char* anonKey = "test-anon-key";
    static constexpr const char* email = "ada@example.com";
    static constexpr const char* password = "correct horse";

    StandIn();
    // Keeps its lasting state in `data` (see standin.py --data).
    explicit StandIn(std::filesystem::path data);
    ~StandIn();
    // Kills the server at once (SIGKILL, as a crash would) and starts it
    // again on the same port and data folder.
    void crashAndRestart();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    BackendConfig config() const;
    HttpClient& http() { return http_; }

    // The control routes answer JSON: include <nlohmann/json.hpp> to read it.
    nlohmann::json control(const std::string& what);
    nlohmann::json control(const std::string& what, const nlohmann::json& body);
    nlohmann::json state();
    void reset();
    void fault(const nlohmann::json& fault);
    int count(const std::string& route);
    // Requests of one route, in arrival order, from the request log.
    std::vector<nlohmann::json> requests(const std::string& route);
    std::string object(const std::string& path);
    // A fresh session of the test user: the token reply as JSON.
    nlohmann::json signIn();

private:
    void start(int port);

    std::filesystem::path data_;
    pid_t pid_ = -1;
    int port_ = 0;
    HttpClient http_;
};

// A test suite sharing one stand-in, started before its first test and
// stopped after its last.
class StandInSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new StandIn; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static inline StandIn* server = nullptr;
};

}  // namespace kivo::test
