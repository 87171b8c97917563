#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/BackendError.h"
#include "doubles/StandIn.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/AtomicFile.h"
#include "platform/net/HttpClient.h"

using namespace kivo;

namespace {

// Whether a shared object whose path holds `name` is in this process.
bool loaded(const char* name) {
    struct Look {
        const char* name;
        bool found = false;
    } look{name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* l = static_cast<Look*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(l->name) != std::string::npos) l->found = true;
            return 0;
        },
        &look);
    return look.found;
}

// The sentence a failed request ends with, "" when it got a reply.
std::string failureOf(HttpClient& http, const HttpRequest& request) {
    try {
        test::wait(http.send(request));
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Each of these runs in a process of its own (a module, once opened or
// failed, stays so), where no other test has sent anything, and exits 0 when
// the outcome is the expected one.

// Qt Network stays out of the process until a request goes out: a launch
// doesn't pay the dynamic loader for it.
[[noreturn]] void sendOnceAndLookAtTheLibraries() {
    const bool before = loaded("kivo-http.so") || loaded("libQt6Network") || loaded("libQCoro6Network");
    HttpClient http;
    const bool made = loaded("kivo-http.so") || loaded("libQt6Network");
    HttpRequest r;
    r.url = QUrl("http://127.0.0.1:1/");
    const std::string refused = failureOf(http, r);
    const bool after = loaded("kivo-http.so") && loaded("libQt6Network");
    std::cerr << "before " << before << " made " << made << " after " << after << " refused: " << refused << std::endl;
    std::_Exit(!before && !made && after && !refused.empty() ? 0 : 1);
}

// KIVO_MISSING_LIBRARIES=kivo-http.so: every request fails with the module's
// own error, which the account and upload screens show as it is and never
// take for a network that may come back.
[[noreturn]] void sendTwiceWithoutTheModule() {
    setenv("KIVO_MISSING_LIBRARIES", "libnothing.so:kivo-http.so", 1);
    HttpClient http;
    HttpRequest r;
    r.url = QUrl("http://127.0.0.1:1/");
    bool typed = true;
    std::vector<std::string> seen;
    std::string shown;
    for (int i = 0; i < 2; ++i) {
        try {
            test::wait(http.send(r));
            seen.emplace_back("a reply");
        } catch (const NetworkLibraryMissing& e) {
            seen.emplace_back(e.what());
            typed = typed && !BackendError::isTransient(e);
            shown = BackendError::userSentence(e, " KIVO will try again.");
        } catch (const std::exception& e) {
            typed = false;
            seen.emplace_back(e.what());
        }
    }
    std::cerr << "seen: " << seen[0] << " | " << seen[1] << " | shown: " << shown << std::endl;
    const bool says = seen[0].rfind("The network library couldn't be loaded: ", 0) == 0 &&
                      seen[0].find("kivo-http.so") != std::string::npos && shown == seen[0] && seen[1] == seen[0];
    std::_Exit(typed && says && !loaded("kivo-http.so") ? 0 : 1);
}

}  // namespace

TEST(HttpClient, OpensTheNetworkModuleOnlyAtItsFirstRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sendOnceAndLookAtTheLibraries(), ::testing::ExitedWithCode(0), "");
}

TEST(HttpClient, AMissingNetworkModuleIsItsOwnErrorForEveryRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sendTwiceWithoutTheModule(), ::testing::ExitedWithCode(0), "");
}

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

// A client that goes with a request on the wire (the owner's shutdown) ends
// it as abandoned. Its replies go with it without saying they finished; the
// request's awaiter used to wait for ever.
TEST(HttpClient, AClientGoneWithARequestOnTheWireAbandonsIt) {
    test::StandIn server;
    server.fault({{"route", "logout"}, {"delay", 5.0}});
    auto http = std::make_unique<HttpClient>();
    HttpRequest opening;
    opening.url = QUrl("http://127.0.0.1:1/");
    EXPECT_THROW(test::wait(http->send(opening)), HttpError);  // the module is open from here on
    HttpRequest r;
    r.method = "POST";
    r.url = QUrl(QString::fromStdString(server.base() + "/auth/v1/logout"));
    r.headers = {{"apikey", test::StandIn::anonKey}};
    bool over = false;
    std::string failure;
    auto sending = [&](QCoro::Task<HttpResponse> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
            failure = "a reply without a client";
        } catch (const HttpError& e) {
            failure = e.what();
        }
        over = true;
    }(http->send(r));
    test::spinFor(200);  // on the wire, its reply held back by the server
    http.reset();
    ASSERT_TRUE(test::spinUntil([&] { return over; }, 20000)) << "the request never ended";
    EXPECT_EQ(failure, "The request was abandoned.");
}

// A client that goes while its module is being opened (the owner's shutdown)
// ends its request as one it had already sent: abandoned, nothing touched.
TEST(HttpClient, AClientGoneWhileItsModuleLoadsAbandonsTheRequest) {
    auto http = std::make_unique<HttpClient>();
    HttpRequest r;
    r.url = QUrl("http://127.0.0.1:1/");
    auto sending = http->send(r);
    http.reset();
    try {
        test::wait(std::move(sending));
        ADD_FAILURE() << "a reply without a client";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::other);
        EXPECT_STREQ(e.what(), "The request was abandoned.");
    }
}
