/*
 * Checks how a reply's status and body turn into a BackendError, which failures count as
 * transient, and how Backend builds and compares addresses. Errors, settings and URLs are made in
 * place, so no request goes out. from picks a message out of a body and keeps the status beside
 * it; what() falls back to a sentence with the status when that message is empty.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "cloud/Backend.h"
#include "cloud/BackendError.h"
#include "doubles/TempDir.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/SettingsStore.h"
#include "platform/net/HttpClient.h"

using namespace kivo;

TEST(BackendError, SentencesOfEachCase) {
    EXPECT_STREQ(BackendError::http(422, "User already registered").what(), "User already registered");
    EXPECT_STREQ(BackendError::http(503, "").what(), "Server error 503.");
    EXPECT_STREQ(BackendError::signedOut().what(),
                 "You're signed out. Sign in from KIVO \u203A Settings \u203A Account.");
    EXPECT_STREQ(BackendError::badResponse().what(), "The server sent an unexpected response.");
}

TEST(BackendError, MessageComesFromTheFirstStringKeyInOrder) {
    struct Row {
        std::string body;
        std::string message;
    };
    // The search goes by a fixed key order, not by the order in the body: msg wins over an earlier
    // error. A value that isn't a string is passed over, but an empty string ends the search, so
    // "later" is not reached. A body that isn't an object, or has no such string, is the message
    // itself.
    const std::vector<Row> rows{
        {R"({"error":"e","msg":"m"})", "m"},
        {R"({"error_description":5,"message":"the message"})", "the message"},
        {R"({"error_description":"","msg":"later"})", ""},
        {R"({"error":"only error"})", "only error"},
        {R"({"code":3})", R"({"code":3})"},
        {R"(["msg"])", R"(["msg"])"},
        {"", ""},
        {"plain text", "plain text"},
    };
    for (const auto& row : rows) {
        auto error = BackendError::from(418, row.body);
        EXPECT_EQ(error.kind(), BackendError::Kind::http) << row.body;
        EXPECT_EQ(error.status(), 418);
        EXPECT_EQ(error.message(), row.message) << row.body;
    }
    EXPECT_STREQ(BackendError::from(400, R"({"error_description":""})").what(), "Server error 400.");
}

TEST(BackendError, LongBodiesGiveTheirFirst300BytesWithACutCharacterReplaced) {
    std::string html = "<html>" + std::string(994, 'x');
    EXPECT_EQ(BackendError::from(502, html).message(), html.substr(0, 300));
    // 299 letters and the first of the two bytes of é fill the 300. That lone byte becomes U+FFFD,
    // three bytes in UTF-8, so the message ends up 302 bytes long.
    std::string cut = std::string(299, 'a') + "\xC3\xA9" + "tail";  // é split at byte 300
    EXPECT_EQ(BackendError::from(502, cut).message(), std::string(299, 'a') + "\uFFFD");
}

TEST(BackendError, TransientTable) {
    struct Row {
        int status;
        bool transient;
    };
    // The rows sit at the edges of the rule: of those below 500 just 408 and 429 are transient,
    // and 499 and 500 fall on opposite sides.
    for (auto [status, transient] : std::vector<Row>{{0, false},
                                                     {400, false},
                                                     {401, false},
                                                     {404, false},
                                                     {408, true},
                                                     {409, false},
                                                     {429, true},
                                                     {499, false},
                                                     {500, true},
                                                     {503, true},
                                                     {599, true}})
        EXPECT_EQ(BackendError::isTransient(BackendError::http(status, "")), transient) << status;

    EXPECT_TRUE(BackendError::isTransient(HttpError(HttpError::Kind::timeout, "timed out")));
    EXPECT_TRUE(BackendError::isTransient(HttpError(HttpError::Kind::connection, "closed")));
    EXPECT_FALSE(BackendError::isTransient(BackendError::signedOut()));
    EXPECT_FALSE(BackendError::isTransient(BackendError::badResponse()));
    EXPECT_FALSE(BackendError::isTransient(JsonError("missing key")));
    EXPECT_FALSE(BackendError::isTransient(Keychain::ReadError(13)));
    EXPECT_FALSE(BackendError::isTransient(FileError("gone")));
    // An exception_ptr is judged by the exception it holds. The null one needs its own answer,
    // since rethrowing it would be undefined.
    EXPECT_TRUE(BackendError::isTransient(std::make_exception_ptr(BackendError::http(503, ""))));
    EXPECT_FALSE(BackendError::isTransient(std::exception_ptr()));
}

TEST(Backend, SiteAddressIsTrimmedFallsBackAndLosesOneSlash) {
    test::TempDir dir;
    SettingsStore store(dir / "KIVO.conf");
    BackendConfig config{"", "", "https://kivo.example", ""};
    EXPECT_EQ(Backend::siteUrl(store, config), "https://kivo.example");
    // Spaces and tabs are trimmed before the slash is looked for, and just one slash goes, so two
    // leave one. A value that is blank after trimming counts as unset and gives the config's
    // address.
    store.setString("siteURL", " \thttps://share.example/ \t");
    EXPECT_EQ(Backend::siteUrl(store, config), "https://share.example");
    store.setString("siteURL", "https://share.example//");
    EXPECT_EQ(Backend::siteUrl(store, config), "https://share.example/");
    store.setString("siteURL", "   ");
    EXPECT_EQ(Backend::siteUrl(store, config), "https://kivo.example");
}

TEST(Backend, EndpointsJoinPathsAndEncodeQueries) {
    EXPECT_EQ(Backend::endpoint("http://h:1/", "rest/v1/videos", {{"select", "id,slug"}}).toString().toStdString(),
              "http://h:1/rest/v1/videos?select=id%2Cslug");
    EXPECT_EQ(Backend::endpoint("http://h:1", "auth/v1/token", {{"grant_type", "password"}}).toString().toStdString(),
              "http://h:1/auth/v1/token?grant_type=password");
    EXPECT_EQ(Backend::objectPathSegments("u1/v 2/vid\u00e9o.mp4"), "u1/v%202/vid%C3%A9o.mp4");
    // These hold an empty, "." or ".." segment; "a/" has its empty one at the end.
    for (const char* bad : {"", "a//b", "../x", "a/./b", "a/"})
        EXPECT_THROW(Backend::objectPathSegments(bad), std::invalid_argument) << bad;
}

TEST(Backend, TokensGoOnlyToTheStorageOrigin) {
    const QUrl storage("http://127.0.0.1:5000/base");
    EXPECT_TRUE(Backend::sameOrigin(QUrl("http://127.0.0.1:5000/storage/v1/upload/resumable/x"), storage));
    EXPECT_FALSE(Backend::sameOrigin(QUrl("http://127.0.0.1:5001/x"), storage));
    EXPECT_FALSE(Backend::sameOrigin(QUrl("https://127.0.0.1:5000/x"), storage));
    EXPECT_FALSE(Backend::sameOrigin(QUrl("http://evil.example:5000/x"), storage));
    // A user name is enough to refuse a URL whose scheme, host and port match. The path plays no
    // part, and an omitted port equals the scheme's default, 443 for https.
    EXPECT_FALSE(Backend::sameOrigin(QUrl("http://user@127.0.0.1:5000/x"), storage));
    EXPECT_TRUE(Backend::sameOrigin(QUrl("https://s.example/x"), QUrl("https://s.example:443/")));
}
