#pragma once

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json_fwd.hpp>

#include "platform/BackendConfig.h"
#include "platform/net/HttpClient.h"

namespace kivo {

// The REST table "videos" and the storage bucket "videos", for one user
// through that user's access token. Holds no other state; never retries.
// Errors: HttpError (transport, unchanged), BackendError::http for a status
// outside 200 to 299, BackendError::badResponse, JsonError for a reply that
// does not decode.
class BackendClient {
public:
    struct NewVideo {
        std::string id;
        std::string slug;
        bool operator==(const NewVideo&) const = default;
    };

    // http must outlive every call.
    BackendClient(HttpClient& http, BackendConfig config, std::string token)
        : http_(&http), config_(std::move(config)), token_(std::move(token)) {}

    // Columns are sent unchanged; gives the first row of the reply.
    QCoro::Task<NewVideo> insertVideo(nlohmann::json columns) const;
    QCoro::Task<void> updateVideo(std::string id, nlohmann::json columns) const;
    // Replaces an object of the same path ("x-upsert").
    QCoro::Task<void> uploadObject(std::string bytes, std::string path, std::string contentType) const;
    QCoro::Task<void> deleteObjects(std::vector<std::string> prefixes) const;

private:
    HttpRequest request(QUrl url, const char* method) const;
    QCoro::Task<std::string> send(HttpRequest request) const;

    HttpClient* http_;
    BackendConfig config_;
    std::string token_;
};

}  // namespace kivo
