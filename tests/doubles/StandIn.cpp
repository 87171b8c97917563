/*
 * Runs a Python server as a child process and talks to it over HTTP. start() spawns it and blocks
 * until it prints its port, from which base() builds the address for the requests. state(),
 * reset() and fault() go through control(), while object() and signIn() build requests of their
 * own; a status other than 200 becomes an exception in all of them. count() and requests() fetch
 * the state afresh on each call, so they see what has arrived since the last one.
 */
#include "doubles/StandIn.h"

#include "doubles/Wait.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>
#include <QUrlQuery>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

extern char** environ;

namespace kivo::test {

StandIn::StandIn() {
    start(0);
}

StandIn::StandIn(std::filesystem::path data) : data_(std::move(data)) {
    start(0);
}

void StandIn::crashAndRestart() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Cleared first because start() can throw before it has a new child, and the destructor must
    // not signal the old PID.
    pid_ = -1;
    // Passing the old port keeps addresses already taken from base() or config() valid.
    start(port_);
}

// With port 0 no --port is passed, and port_ takes whatever the server prints.
void StandIn::start(int port) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string script = std::string(KIVO_SOURCE_DIR) + "/tests/backend/standin.py";
    const std::string user = std::string(email) + ":" + password;
    std::vector<std::string> args{"python3", script, "--anon-key", anonKey, "--user", user};
    if (port > 0) args.insert(args.end(), {"--port", std::to_string(port)});
    if (!data_.empty()) args.insert(args.end(), {"--data", data_.string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go: while it is open, a server that dies without printing
    // would bring no end of file, and fgets below would block forever.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("couldn't start the stand-in backend");
    }
    FILE* out = fdopen(fds[0], "r");
    char line[128] = {};
    // A first line of "PORT 8123" sets port_ to 8123. Anything else ends the child here, since a
    // destructor does not run for an object whose constructor throws.
    if (!out || !fgets(line, sizeof line, out) || std::sscanf(line, "PORT %d", &port_) != 1) {
        if (out) fclose(out);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the stand-in backend printed no port");
    }
    fclose(out);
}

StandIn::~StandIn() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

BackendConfig StandIn::config() const {
    return BackendConfig{base(), base(), "https://site.test", anonKey};
}

void StandIn::reset() {
    control("reset");
}

void StandIn::fault(const nlohmann::json& fault) {
    control("fault", fault);
}

nlohmann::json StandIn::control(const std::string& what) {
    return control(what, nlohmann::json::object());
}

nlohmann::json StandIn::control(const std::string& what, const nlohmann::json& body) {
    HttpRequest r;
    // "state" is the one route read with GET; for it the body is ignored.
    r.method = what == "state" ? "GET" : "POST";
    r.url = QUrl(QString::fromStdString(base() + "/_control/" + what));
    if (r.method == "POST") {
        r.headers = {{"Content-Type", "application/json"}};
        r.body = body.dump();
    }
    HttpResponse reply = test::wait(http_.send(std::move(r)));
    if (reply.status != 200) throw std::runtime_error("control " + what + " failed: " + reply.body);
    return nlohmann::json::parse(reply.body);
}

nlohmann::json StandIn::state() {
    return control("state");
}

int StandIn::count(const std::string& route) {
    auto counts = state()["counts"];
    // A route missing from the counts gives 0.
    return counts.contains(route) ? counts[route].get<int>() : 0;
}

std::vector<nlohmann::json> StandIn::requests(const std::string& route) {
    std::vector<nlohmann::json> out;
    // Held in a variable so that the log outlives the loop over it.
    const auto all = state();
    for (const auto& entry : all["log"])
        if (entry["route"] == route) out.push_back(entry);
    return out;
}

std::string StandIn::object(const std::string& path) {
    HttpRequest r;
    QUrl url(QString::fromStdString(base() + "/_control/object"));
    // As a query parameter, a path with slashes stays one value and does not extend the route.
    QUrlQuery query;
    query.addQueryItem("path", QString::fromStdString(path));
    url.setQuery(query);
    r.url = url;
    HttpResponse reply = test::wait(http_.send(std::move(r)));
    if (reply.status != 200) throw std::runtime_error("no object " + path);
    return reply.body;
}

nlohmann::json StandIn::signIn() {
    HttpRequest r;
    r.method = "POST";
    r.url = QUrl(QString::fromStdString(base() + "/auth/v1/token?grant_type=password"));
    r.headers = {{"apikey", anonKey}, {"Content-Type", "application/json"}};
    r.body = nlohmann::json{{"email", email}, {"password", password}}.dump();
    HttpResponse reply = test::wait(http_.send(std::move(r)));
    if (reply.status != 200) throw std::runtime_error("sign-in failed: " + reply.body);
    return nlohmann::json::parse(reply.body);
}

}  // namespace kivo::test
