#include "cloud/TusUploader.h"

#include <qcoro/qcorotimer.h>
#include <QByteArray>

#include <charconv>

#include "cloud/Backend.h"
#include "cloud/BackendError.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/net/HttpClient.h"

namespace kivo {

namespace {
constexpr LogScope tusLog("tus");
}  // namespace

namespace {

const char* const resumeFailed = "Couldn't resume the upload.";
const char* const unusableAddress = "The server gave an unusable upload address.";

std::string base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

QCoro::Task<HttpRequest> base(const TusUploader& up, QUrl url, const char* method) {
    HttpRequest r;
    r.method = method;
    r.url = std::move(url);
    r.timeoutSeconds = 60;
    r.headers = {{"apikey", up.config.anonKey}};
    const std::string token = co_await up.token();
    r.headers.push_back({"Authorization", "Bearer " + token});
    r.headers.push_back({"Tus-Resumable", "1.0.0"});
    co_return r;
}

QUrl storageBase(const TusUploader& up) {
    return QUrl(QString::fromStdString(up.config.storageUrl));
}

// The server's offset of a kept upload; nothing when it is gone.
QCoro::Task<std::optional<int64_t>> currentOffset(const TusUploader& up, QUrl address, int64_t size) {
    HttpResponse reply = co_await up.http->send(co_await base(up, address, "HEAD"));
    if (reply.status == 403 || reply.status == 404 || reply.status == 410) co_return std::nullopt;
    if (reply.status < 200 || reply.status > 299) throw BackendError::http(reply.status, resumeFailed);
    auto offset = TusUploader::parseOffset(reply.header("Upload-Offset"));
    // More bytes than the file has means the upload is not this file's.
    if (!offset || *offset < 0 || *offset > size) throw BackendError::http(reply.status, resumeFailed);
    co_return offset;
}

QCoro::Task<QUrl> create(const TusUploader& up, int64_t size) {
    const QUrl url = Backend::endpoint(up.config.storageUrl, "storage/v1/upload/resumable");
    HttpRequest r = co_await base(up, url, "POST");
    r.headers.push_back({"Upload-Length", std::to_string(size)});
    r.headers.push_back({"x-upsert", "true"});
    r.headers.push_back({"Upload-Metadata", up.uploadMetadata()});
    HttpResponse reply = co_await up.http->send(std::move(r));
    if (reply.status != 201) throw BackendError::from(reply.status, reply.body);
    if (auto location = reply.header("Location")) {
        const QUrl relative(QString::fromStdString(*location), QUrl::StrictMode);
        const QUrl address = url.resolved(relative);
        if (relative.isValid() && Backend::sameOrigin(address, storageBase(up))) co_return address;
        tusLog.warning("creation named an upload address outside the storage endpoint; not used");
    } else {
        tusLog.warning("creation answered without an upload address");
    }
    throw BackendError::http(reply.status, unusableAddress);
}

// After a chunk's connection broke: pauses, then asks the server where the
// upload stands, as often as the uploader's delays allow. `resumes` counts
// the tries since the last chunk that got through. Throws the transport
// error when the tries are spent or the upload is gone (the next attempt
// then starts a new one).
QCoro::Task<int64_t> resumeAfterDrop(const TusUploader& up, QUrl address, int64_t size, int64_t offset,
                                     HttpError dropped, size_t& resumes, std::stop_token stop) {
    while (true) {
        if (resumes >= up.resumeDelays.size()) throw dropped;
        const auto delay = up.resumeDelays[resumes++];
        tusLog.warning("connection lost at " + std::to_string(offset) + " of " + std::to_string(size) + " (" +
                       dropped.what() + "); resuming in " + std::to_string(delay.count()) + " ms");
        if (delay.count() > 0) {
            auto pause = QCoro::sleepFor(delay);
            co_await pause;
        }
        if (stop.stop_requested()) throw UploadCancelled();
        std::optional<int64_t> serverOffset;
        try {
            serverOffset = co_await currentOffset(up, address, size);
        } catch (const HttpError& again) {
            dropped = again;
            continue;
        }
        if (!serverOffset) {
            tusLog.warning("upload gone while resuming; the next attempt starts a new one");
            throw dropped;
        }
        co_return *serverOffset;
    }
}

}  // namespace

std::string TusUploader::uploadMetadata() const {
    return "bucketName " + base64("videos") + ",objectName " + base64(objectPath) + ",contentType " +
           base64(contentType) + ",cacheControl " + base64("3600");
}

std::optional<int64_t> TusUploader::parseOffset(const std::optional<std::string>& header) {
    if (!header || header->empty()) return std::nullopt;
    const std::string_view text = *header;
    // from_chars would take a leading "-"; an offset has digits only.
    if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

QCoro::Task<void> TusUploader::run(std::optional<QUrl> resuming, std::function<QCoro::Task<void>(QUrl)> onCreated,
                                   std::function<QCoro::Task<void>(double)> progress, std::stop_token stop) const {
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(file, ec);
    if (ec) throw FileError("Couldn't read " + file.string() + ": " + ec.message());
    const int64_t size = static_cast<int64_t>(fileSize);

    std::optional<QUrl> address = resuming;
    int64_t offset = 0;
    if (address && !Backend::sameOrigin(*address, storageBase(*this))) {
        tusLog.warning("kept upload address is outside the storage endpoint; starting a new upload");
        address.reset();
    }
    if (address) {
        if (auto serverOffset = co_await currentOffset(*this, *address, size))
            offset = *serverOffset;
        else
            address.reset();
    }
    if (!address) {
        address = co_await create(*this, size);
        co_await onCreated(*address);
    }

    auto fraction = [size](int64_t at) {
        return size == 0 ? 1.0 : static_cast<double>(at) / static_cast<double>(size);
    };
    co_await progress(fraction(offset));

    bool conflictAsked = false;
    size_t resumes = 0;
    while (offset < size) {
        if (stop.stop_requested()) throw UploadCancelled();
        // The file is checked again for every chunk: one that shrank since
        // the start fails here, before a short chunk could be taken for the
        // end of the upload.
        const auto nowSize = std::filesystem::file_size(file, ec);
        if (ec) throw FileError("Couldn't read " + file.string() + ": " + ec.message());
        const int64_t length = std::min(chunkSize, size - offset);
        if (static_cast<int64_t>(nowSize) < offset + length)
            throw FileError("The file " + file.string() + " ended before its expected size.");

        HttpRequest r = co_await base(*this, *address, "PATCH");
        r.timeoutSeconds = 120;
        r.headers.push_back({"Upload-Offset", std::to_string(offset)});
        r.headers.push_back({"Content-Type", "application/offset+octet-stream"});
        r.fileBody = FileRange{file, offset, length};
        HttpResponse reply;
        std::optional<HttpError> dropped;
        try {
            reply = co_await http->send(std::move(r));
        } catch (const HttpError& e) {
            dropped = e;
        }
        if (dropped) {
            // The server keeps what arrived; go on from its offset instead
            // of giving up the attempt.
            offset = co_await resumeAfterDrop(*this, *address, size, offset, *dropped, resumes, stop);
            conflictAsked = false;
            co_await progress(fraction(offset));
            continue;
        }
        if (reply.status == 409 && !conflictAsked) {
            // The server holds another offset than ours (part of a broken
            // chunk kept, another sender): go on from its offset once; the
            // same conflict again is the server's refusal.
            conflictAsked = true;
            auto serverOffset = co_await currentOffset(*this, *address, size);
            if (serverOffset && *serverOffset != offset) {
                tusLog.warning("offset conflict at " + std::to_string(offset) + "; the server holds " +
                               std::to_string(*serverOffset));
                offset = *serverOffset;
                co_await progress(fraction(offset));
                continue;
            }
        }
        std::optional<int64_t> next;
        if (reply.status == 204) next = parseOffset(reply.header("Upload-Offset"));
        if (!next) throw BackendError::from(reply.status, reply.body);
        conflictAsked = false;
        resumes = 0;
        if (*next <= offset || *next > size) {
            tusLog.error("offset " + std::to_string(*next) + " after " + std::to_string(offset) + " of " +
                         std::to_string(size) + " refused");
            throw BackendError::http(reply.status, resumeFailed);
        }
        offset = *next;
        co_await progress(fraction(offset));
    }
}

}  // namespace kivo
