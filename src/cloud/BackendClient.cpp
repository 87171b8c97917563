/*
 * Creates, changes and deletes video rows and stored objects over HTTP. The public methods take a
 * prepared request from request(), add their own headers and body, and pass it to send(), which
 * throws for a status outside 2xx; a method that returns normally was therefore accepted by the
 * server. The token is fixed at construction and not renewed here, so a long-lived client can end
 * up with an expired one.
 */
#include "cloud/BackendClient.h"

#include <nlohmann/json.hpp>

#include "cloud/Backend.h"
#include "cloud/BackendError.h"
#include "platform/Json.h"

namespace kivo {

HttpRequest BackendClient::request(QUrl url, const char* method) const {
    HttpRequest r;
    r.method = method;
    r.url = std::move(url);
    r.timeoutSeconds = 60;
    r.headers = {{"apikey", config_.anonKey}, {"Authorization", "Bearer " + token_}};
    return r;
}

QCoro::Task<std::string> BackendClient::send(HttpRequest request) const {
    HttpResponse response = co_await http_->send(std::move(request));
    if (response.status < 200 || response.status > 299) throw BackendError::from(response.status, response.body);
    co_return std::move(response.body);
}

QCoro::Task<BackendClient::NewVideo> BackendClient::insertVideo(nlohmann::json columns) const {
    auto r = request(Backend::endpoint(config_.url, "rest/v1/videos", {{"select", "id,slug"}}), "POST");
    r.headers.push_back({"Content-Type", "application/json"});
    // Makes the server send the inserted row back, cut down by the select above to the two columns
    // decoded below.
    r.headers.push_back({"Prefer", "return=representation"});
    r.body = columns.dump();
    const std::string body = co_await send(std::move(r));
    const auto rows = Json::parse(body);
    Json::array(rows, "inserted rows");
    std::vector<NewVideo> videos;
    for (const auto& row : rows) {
        Json::object(row, "inserted row");
        videos.push_back({Json::requireString(row, "id"), Json::requireString(row, "slug")});
    }
    // An empty array passes the checks above, and front() on an empty vector is undefined.
    if (videos.empty()) throw BackendError::badResponse();
    co_return videos.front();
}

QCoro::Task<void> BackendClient::updateVideo(std::string id, nlohmann::json columns) const {
    // The filter confines the change to one row: ID "42" gives id=eq.42.
    auto r = request(Backend::endpoint(config_.url, "rest/v1/videos", {{"id", "eq." + id}}), "PATCH");
    r.headers.push_back({"Content-Type", "application/json"});
    r.headers.push_back({"Prefer", "return=minimal"});
    r.body = columns.dump();
    co_await send(std::move(r));
}

QCoro::Task<void> BackendClient::uploadObject(std::string bytes, std::string path, std::string contentType) const {
    // A path with an empty or dot part throws here, before anything is sent; as this is a
    // coroutine, the exception reaches the caller at its co_await.
    auto r = request(Backend::endpoint(config_.url, "storage/v1/object/videos/" + Backend::objectPathSegments(path)),
                     "POST");
    r.headers.push_back({"Content-Type", contentType});
    r.headers.push_back({"x-upsert", "true"});
    r.body = std::move(bytes);
    co_await send(std::move(r));
}

QCoro::Task<void> BackendClient::deleteObjects(std::vector<std::string> prefixes) const {
    auto r = request(Backend::endpoint(config_.url, "storage/v1/object/videos"), "DELETE");
    r.headers.push_back({"Content-Type", "application/json"});
    // The nested braces make an object, not an array: "a" and "b" give {"prefixes":["a","b"]}. The
    // paths travel in the body and so are not percent-encoded.
    r.body = nlohmann::json{{"prefixes", prefixes}}.dump();
    co_await send(std::move(r));
}

}  // namespace kivo
