#include "platform/net/HttpClient.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/OnWorker.h"
#include "platform/net/HttpSession.h"

namespace kivo {

namespace {

constexpr const char* moduleName = "kivo-http.so";
// The pool that opens the module, and the loader's own thread were it ever
// preloaded.
constexpr const char* loadingThread = "kivo.httplib";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

[[noreturn]] void failLoad(const std::string& sentence) {
    throw NetworkLibraryMissing(sentence);
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::vector<std::filesystem::path> HttpClient::moduleCandidates() {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && program.has_parent_path()) {
        candidates.push_back(program.parent_path() / moduleName);
        candidates.push_back((program.parent_path() / KIVO_HTTP_MODULE_FROM_PROGRAM / moduleName).lexically_normal());
        // Only a program of the build folder takes the build's module: an
        // installed one never opens a build of another version.
        const fs::path built(KIVO_HTTP_MODULE_BUILT);
        const auto [end, rest] = std::mismatch(built.begin(), built.end(), program.begin(), program.end());
        if (end == built.end()) candidates.push_back(built / moduleName);
    }
    candidates.push_back(fs::path(KIVO_HTTP_MODULE_INSTALLED) / moduleName);
    return candidates;
}

std::filesystem::path HttpClient::moduleFile() {
    const std::vector<std::filesystem::path> candidates = moduleCandidates();
    for (const auto& candidate : candidates) {
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    // Not found: the failure names where an installed program keeps it.
    return candidates.back();
}

HttpClient::HttpClient() : loading_(std::make_unique<WorkerPool>(loadingThread, 1)) {}

HttpClient::~HttpClient() {
    // A load under way ends before the loader goes.
    loading_.reset();
}

QCoro::Task<HttpSession*> HttpClient::session() {
    if (session_) co_return session_.get();
    const std::weak_ptr<char> alive = alive_;
    // One thread: a second request made while the first load runs queues
    // behind it and finds the table filled (or the same failure).
    void* const* entries = co_await onWorker(*loading_, [this] {
        if (!module_) {
            module_ = std::make_unique<LibraryLoader>("network library", loadingThread,
                                                      std::vector<std::string>{moduleFile().string()},
                                                      std::vector<std::string>{makeHttpSessionName}, failLoad);
        }
        return module_->entries();
    });
    // A client that went while its module loaded: as a request it had sent.
    if (alive.expired()) throw HttpError(HttpError::Kind::other, "The request was abandoned.");
    // Another request may have made it while this one waited.
    if (!session_) session_.reset(reinterpret_cast<MakeHttpSession>(entries[0])());
    co_return session_.get();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    HttpSession* http = co_await session();
    co_return co_await http->send(std::move(request));
}

}  // namespace kivo
