#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QUrl>

#include "platform/BackendConfig.h"

namespace kivo {
class HttpClient;
struct HttpResponse;

// The caller stopped the upload (its stop token); not transient.
class UploadCancelled : public std::runtime_error {
public:
    UploadCancelled() : std::runtime_error("The upload was cancelled.") {}
};

// Sends one file to the bucket "videos" by tus 1.0.0 at the storage endpoint,
// in chunks of 6 MiB, resuming an upload whose address the caller kept.
struct TusUploader {
    static constexpr int64_t chunkSize = 6'291'456;

    HttpClient* http = nullptr;  // must outlive run()
    BackendConfig config;
    std::filesystem::path file;
    std::string objectPath;   // "<user>/<video>/video.mp4"
    std::string contentType;  // "video/mp4"
    // Asked once per request, so a long upload picks up refreshed tokens.
    std::function<QCoro::Task<std::string>()> token;
    // A chunk whose connection broke is resumed in the same run after each
    // of these pauses in turn, from the offset the server then reports; the
    // count starts again after every chunk that gets through.
    std::vector<std::chrono::milliseconds> resumeDelays{std::chrono::milliseconds(0), std::chrono::seconds(1),
                                                        std::chrono::seconds(3), std::chrono::seconds(5)};

    // Creates an upload (announced by onCreated, awaited before any byte is
    // sent) or resumes `resuming` at the server's offset, then sends chunks,
    // awaiting progress with offset / size after each (1 for an empty file).
    // Returns only when the server holds exactly the file's size.
    //
    // Addresses on another scheme, host or port than the storage endpoint
    // never receive the token: a stored one is dropped for a new upload, a
    // created one fails the creation.
    //
    // A 409 to a chunk asks the server's offset and goes on from there, once
    // in a row; the network stack never resends a chunk by itself. A chunk
    // whose connection dropped is resumed after `resumeDelays`.
    //
    // Fails with: HttpError (transport, once the resumes are spent; the
    // announced address stays good for a resume), BackendError::http (refused request, "The server gave
    // an unusable upload address." for a creation without a usable Location,
    // or "Couldn't resume the upload." for an offset that is not
    // old < new <= size),
    // BackendError::badResponse, FileError (unreadable file, or one that
    // ended before its size), UploadCancelled (checked before each chunk),
    // and the token operation's failure.
    QCoro::Task<void> run(std::optional<QUrl> resuming, std::function<QCoro::Task<void>(QUrl)> onCreated,
                          std::function<QCoro::Task<void>(double)> progress, std::stop_token stop = {}) const;

    // "bucketName …,objectName …,contentType …,cacheControl …" with Base64
    // values.
    std::string uploadMetadata() const;

    // Decimal digits and nothing else.
    static std::optional<int64_t> parseOffset(const std::optional<std::string>& header);
};

}  // namespace kivo
