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

class QNetworkAccessManager;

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

// The one URL session of the process, on the main thread's event loop.
// The owner makes it at start-up and hands it down by reference; it must
// outlive every request it sends.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Main thread. Gives any HTTP reply, whatever its status; fails with
    // HttpError when no HTTP reply came, FileError for an unreadable body.
    QCoro::Task<HttpResponse> send(HttpRequest request);

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace kivo
