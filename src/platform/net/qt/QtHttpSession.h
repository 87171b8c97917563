#pragma once

#include <memory>

#include "platform/net/HttpSession.h"

class QNetworkAccessManager;

namespace kivo {

// The network module's session: requests through one QNetworkAccessManager
// on the main thread's event loop.
class QtHttpSession : public HttpSession {
public:
    QtHttpSession();
    ~QtHttpSession() override;
    QtHttpSession(const QtHttpSession&) = delete;
    QtHttpSession& operator=(const QtHttpSession&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace kivo
