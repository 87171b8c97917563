#pragma once

#include <qcoro/qcorotask.h>

#include "platform/net/HttpClient.h"

namespace kivo {

// What the network module (qt/, opened by HttpClient when the first request
// goes out) implements: requests over one URL session on the main thread's
// event loop, as HttpClient::send describes them.
class HttpSession {
public:
    virtual ~HttpSession() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

// The module's one entry: a new session, owned by the caller. Main thread.
using MakeHttpSession = HttpSession* (*)();
inline constexpr const char* makeHttpSessionName = "kivo_make_http_session";

}  // namespace kivo
