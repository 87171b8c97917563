#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QUrl>

#include "platform/LibraryLoader.h"
#include "platform/WorkerPool.h"

namespace kivo {

// A request that never got an HTTP reply: no network, refused or dropped
// connection, time-out. what() names the cause as the network stack gives it.
class HttpError : public std::runtime_error {
public:
    enum class Kind { timeout, connection, other };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A byte range of a file sent as a request body without loading it: exactly
// `length` bytes from `offset`. A file shorter than the range fails the send
// with FileError before anything goes out.
struct FileRange {
    std::filesystem::path file;
    int64_t offset = 0;
    int64_t length = 0;
};

struct HttpRequest {
    std::string method = "GET";  // GET, POST, HEAD, PATCH, DELETE
    QUrl url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                   // sent when fileBody is absent
    std::optional<FileRange> fileBody;  // streamed with a known length
    // Longest silence allowed while waiting for or receiving bytes.
    double timeoutSeconds = 60;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case

    std::optional<std::string> header(const std::string& name) const;
};

// The network module (kivo-http.so, Qt Network) couldn't be opened: no
// request can go out, now or later in this process. Not a transport error
// (HttpError): waiting won't mend it. what() is the sentence for the user
// ("The network library couldn't be loaded: …").
class NetworkLibraryMissing : public LibraryMissing {
public:
    using LibraryMissing::LibraryMissing;
};

class HttpSession;

// The one URL session of the process, on the main thread's event loop.
// The owner makes it at start-up and hands it down by reference; it must
// outlive every request it sends.
//
// Qt Network and everything it pulls in (Kerberos, proxy discovery…) stay
// out of the launch: they live in the network module, opened on a thread of
// its own when the first request goes out. Making a client opens nothing.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();  // waits for a module load under way
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Main thread. Gives any HTTP reply, whatever its status; fails with
    // HttpError when no HTTP reply came, FileError for an unreadable body,
    // NetworkLibraryMissing when the network module couldn't be opened.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Where the network module is looked for, in order: beside the running
    // program (the build folder's kivo), at the install layout's place
    // relative to it (an installed program, wherever its prefix was moved),
    // the build folder for a program inside it (the test and bench programs
    // below it), and under the configured install prefix.
    static std::vector<std::filesystem::path> moduleCandidates();
    // The first candidate that exists; the installed place when none does,
    // which the load's failure then names.
    static std::filesystem::path moduleFile();

private:
    QCoro::Task<HttpSession*> session();

    std::unique_ptr<HttpSession> session_;
    // Gone with the client: a request whose load ends after it notices.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    // Made on the loading thread by the first load; read on the main thread
    // once that load is over.
    std::unique_ptr<LibraryLoader> module_;
    // Its one thread opens the module (the main thread never waits for the
    // dynamic loader). Declared last: it goes first, after its load ends.
    std::unique_ptr<WorkerPool> loading_;
};

}  // namespace kivo
