#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "doubles/StandIn.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/AtomicFile.h"
#include "platform/net/HttpClient.h"

using namespace kivo;

// The stand-in answers "/_control/state" to anything; a few plain requests
// check the client's own contract.
TEST(HttpClient, SlowReplyTimesOutAsATransportError) {
    test::StandIn server;
    server.fault({{"route", "logout"}, {"delay", 1.5}});
    HttpRequest r;
    r.method = "POST";
    r.url = QUrl(QString::fromStdString(server.base() + "/auth/v1/logout"));
    r.headers = {{"apikey", test::StandIn::anonKey}};
    r.timeoutSeconds = 0.3;
    try {
        test::wait(server.http().send(r));
        ADD_FAILURE() << "no time-out";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::timeout);
    }
}

TEST(HttpClient, RefusedConnectionIsATransportError) {
    HttpClient http;
    HttpRequest r;
    r.url = QUrl("http://127.0.0.1:1/");
    EXPECT_THROW(test::wait(http.send(r)), HttpError);
}

TEST(HttpClient, ErrorStatusesAreRepliesWithHeaders) {
    test::StandIn server;
    HttpRequest r;
    r.method = "HEAD";
    r.url = QUrl(QString::fromStdString(server.base() + "/storage/v1/upload/resumable/none"));
    r.headers = {{"apikey", "k"}};
    auto reply = test::wait(server.http().send(r));
    EXPECT_EQ(reply.status, 401);
    EXPECT_TRUE(reply.header("Content-Length"));
    EXPECT_EQ(reply.header("content-length"), reply.header("CONTENT-LENGTH"));
}

TEST(HttpClient, FileRangeShorterThanAskedFailsBeforeSending) {
    test::TempDir dir;
    std::ofstream(dir / "f.bin") << "0123456789";
    HttpClient http;
    HttpRequest r;
    r.method = "PATCH";
    r.url = QUrl("http://127.0.0.1:1/");
    r.fileBody = FileRange{dir / "f.bin", 4, 7};
    EXPECT_THROW(test::wait(http.send(r)), FileError);
    r.fileBody = FileRange{dir / "missing.bin", 0, 1};
    EXPECT_THROW(test::wait(http.send(r)), FileError);
}
