#include "platform/net/qt/QtHttpSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <coroutine>
#include <utility>

#include "platform/AtomicFile.h"

namespace kivo {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Exposes [offset, offset + length) of an open file as a whole device that
// reads no byte outside the range. It goes out once: after a connection broke
// in the middle of the body the network stack would rewind and resend it by
// itself, but the server may have kept the part that arrived (a resumable
// upload then refuses the resend for good). Refusing the rewind makes the
// request fail instead, and the caller asks the server where it stands.
class FileRangeDevice : public QIODevice {
public:
    FileRangeDevice(std::unique_ptr<QFile> file, int64_t offset, int64_t length)
        : file_(std::move(file)), offset_(offset), length_(length) {}

    bool isSequential() const override { return false; }
    qint64 size() const override { return length_; }
    bool seek(qint64 pos) override {
        if (pos < 0 || pos > length_) return false;
        if (sent_ && pos < this->pos()) return false;
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 left = length_ - pos();
        if (left <= 0) return 0;
        sent_ = true;
        if (!file_->seek(offset_ + pos())) return -1;
        const qint64 got = file_->read(data, std::min(maxSize, left));
        // A file that shrank while sending must not end the body early.
        return got <= 0 ? -1 : got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QFile> file_;
    int64_t offset_;
    int64_t length_;
    bool sent_ = false;
};

std::unique_ptr<QIODevice> openRange(const FileRange& range) {
    auto file = std::make_unique<QFile>(QString::fromStdString(range.file.string()));
    if (!file->open(QIODevice::ReadOnly))
        throw FileError("Couldn't read " + range.file.string() + ": " + file->errorString().toStdString());
    if (range.offset < 0 || range.length < 0 || file->size() < range.offset + range.length)
        throw FileError("The file " + range.file.string() + " ended before its expected size.");
    auto device = std::make_unique<FileRangeDevice>(std::move(file), range.offset, range.length);
    device->open(QIODevice::ReadOnly);
    return device;
}

// Waits until a reply has finished or is gone. The manager deletes its
// replies when the session goes first, and a reply deleted that way never
// says it finished: awaiting only that would leave the request's awaiter
// waiting for ever. Resumes once, from the event loop, never from inside the
// reply's own signal or destructor. Plain members only: GCC 12 may destroy
// an awaiter made in a co_await expression twice.
struct ReplyOver {
    QNetworkReply* reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) const {
        auto resume = [over = std::make_shared<bool>(false), waiting] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [over, waiting] {
                    if (std::exchange(*over, true)) return;
                    waiting.resume();
                },
                Qt::QueuedConnection);
        };
        QObject::connect(reply, &QNetworkReply::finished, resume);
        QObject::connect(reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}
};

HttpError::Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
            return HttpError::Kind::timeout;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ContentReSendError:  // broke in the middle of a body sent once
            return HttpError::Kind::connection;
        default:
            return HttpError::Kind::other;
    }
}

}  // namespace

QtHttpSession::QtHttpSession() : manager_(std::make_unique<QNetworkAccessManager>()) {
    // A redirect would carry the bearer token to wherever it points; callers
    // treat a 3xx like any other refused status instead.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QtHttpSession::~QtHttpSession() = default;

QCoro::Task<HttpResponse> QtHttpSession::send(HttpRequest request) {
    QNetworkRequest req(request.url);
    req.setTransferTimeout(static_cast<int>(request.timeoutSeconds * 1000));
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    std::unique_ptr<QIODevice> device;
    QByteArray data = QByteArray::fromStdString(request.body);
    if (request.fileBody) {
        device = openRange(*request.fileBody);
        req.setHeader(QNetworkRequest::ContentLengthHeader, QVariant::fromValue<qint64>(request.fileBody->length));
    }

    const QByteArray verb = QByteArray::fromStdString(request.method);
    QNetworkReply* raw = nullptr;
    if (verb == "GET") {
        raw = manager_->get(req);
    } else if (verb == "HEAD") {
        raw = manager_->head(req);
    } else if (device) {
        raw = manager_->sendCustomRequest(req, verb, device.get());
    } else if (verb == "POST") {
        raw = manager_->post(req, data);
    } else {
        raw = manager_->sendCustomRequest(req, verb, data);
    }
    if (device) device.release()->setParent(raw);
    // The manager deletes its replies when it goes first; the guard notices.
    QPointer<QNetworkReply> reply(raw);
    struct Release {
        QPointer<QNetworkReply>& reply;
        ~Release() {
            if (reply) reply->deleteLater();
        }
    } release{reply};

    co_await ReplyOver{raw};
    if (!reply) throw HttpError(HttpError::Kind::other, "The request was abandoned.");

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool transport = error != QNetworkReply::NoError &&
                           (static_cast<int>(error) < 200 || error == QNetworkReply::ContentReSendError);
    if (transport || !status.isValid()) {
        throw HttpError(kindOf(error), reply->errorString().toStdString());
    }
    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll().toStdString();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers[lower(name.toStdString())] = value.toStdString();
    co_return response;
}

}  // namespace kivo

// The module's one exported name (HttpSession.h).
extern "C" __attribute__((visibility("default"))) kivo::HttpSession* kivo_make_http_session() {
    return new kivo::QtHttpSession;
}
