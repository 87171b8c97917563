/*
 * Sends BackendClient's calls to a StandIn server and checks both ends: what the caller gets back
 * and what the server received or stored. SetUp empties the server and signs in, and the tests
 * build their clients from the token it leaves. test::wait runs a call to its end before the
 * server's records are read, so requests are recorded in the order of the statements.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/BackendClient.h"
#include "cloud/BackendError.h"
#include "doubles/StandIn.h"
#include "doubles/Wait.h"
#include "platform/Json.h"

using namespace kivo;

namespace {

class BackendClientTest : public test::StandInSuite {
protected:
    void SetUp() override {
        server->reset();
        session = server->signIn();
        token = session["access_token"];
    }
    // Builds a new client at each call, so a change to token reaches the next request; the refusal
    // test depends on this when it swaps in a bad token.
    BackendClient client() { return BackendClient(server->http(), server->config(), token); }

    nlohmann::json session;
    std::string token;
};

}  // namespace

TEST_F(BackendClientTest, InsertSendsColumnsUnchangedAndGivesIdAndSlug) {
    // The list {"a", "b"} becomes a JSON array, while {{"k", nullptr}} holds a pair and becomes an
    // object. Comparing the whole body later shows that no type is converted and no null dropped.
    const nlohmann::json columns{{"title", "Demo"}, {"duration_s", 12.5}, {"status", "uploading"},
                                 {"public", true},  {"tags", {"a", "b"}}, {"meta", {{"k", nullptr}}}};
    auto video = test::wait(client().insertVideo(columns));
    EXPECT_FALSE(video.id.empty());
    EXPECT_FALSE(video.slug.empty());

    auto sent = server->requests("insert");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["path"], "/rest/v1/videos?select=id%2Cslug");
    EXPECT_EQ(sent[0]["headers"]["apikey"], test::StandIn::anonKey);
    EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer " + token);
    EXPECT_EQ(sent[0]["headers"]["prefer"], "return=representation");
    EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(sent[0]["json"], columns);
    EXPECT_EQ(server->state()["rows"][video.id]["slug"], video.slug);
}

TEST_F(BackendClientTest, InsertReplyShapes) {
    // Two rows come back and the first is taken. An empty array has no row to give and ends as a
    // BackendError; a bare object or a numeric id ends as a JsonError instead.
    server->fault({{"route", "insert"}, {"status", 201}, {"body", R"([{"id":"1","slug":"a"},{"id":"2","slug":"b"}])"}});
    EXPECT_EQ(test::wait(client().insertVideo({{"title", "x"}})), (BackendClient::NewVideo{"1", "a"}));

    server->fault({{"route", "insert"}, {"status", 201}, {"body", "[]"}});
    try {
        test::wait(client().insertVideo({{"title", "x"}}));
        ADD_FAILURE();
    } catch (const BackendError& e) {
        EXPECT_STREQ(e.what(), "The server sent an unexpected response.");
    }

    server->fault({{"route", "insert"}, {"status", 201}, {"body", R"({"id":"1","slug":"a"})"}});
    EXPECT_THROW(test::wait(client().insertVideo({{"title", "x"}})), JsonError);
    server->fault({{"route", "insert"}, {"status", 201}, {"body", R"([{"id":1,"slug":"a"}])"}});
    EXPECT_THROW(test::wait(client().insertVideo({{"title", "x"}})), JsonError);
}

TEST_F(BackendClientTest, UpdateTargetsTheRowById) {
    auto video = test::wait(client().insertVideo({{"title", "Old"}}));
    test::wait(client().updateVideo(video.id, {{"title", "New"}, {"status", "ready"}}));
    auto row = server->state()["rows"][video.id];
    EXPECT_EQ(row["title"], "New");
    EXPECT_EQ(row["status"], "ready");
    auto sent = server->requests("update");
    EXPECT_EQ(sent[0]["path"], "/rest/v1/videos?id=eq." + video.id);
    EXPECT_EQ(sent[0]["headers"]["prefer"], "return=minimal");
    // No such row: still a success.
    EXPECT_NO_THROW(test::wait(client().updateVideo("missing", {{"title", "x"}})));
}

TEST_F(BackendClientTest, ObjectsAreStoredUpsertedAndDeletedByPrefix) {
    const std::string user = session["user"]["id"];
    const std::string thumb = user + "/v1/thumb.jpg";
    // The literal is split because a hex escape takes in every hex digit after it, and the f of
    // first is one. The length 7 is two escaped bytes plus five letters.
    test::wait(client().uploadObject(std::string("\xFF\xD8"
                                                 "first",
                                                 7),
                                     thumb, "image/jpeg"));
    // The length keeps the zero byte: 2 + 6 letters + the zero + x = 10. Without it the string
    // would stop at 8 bytes.
    test::wait(client().uploadObject(std::string("\xFF\xD8second\0x", 10), thumb, "image/jpeg"));
    test::wait(client().uploadObject("WEBVTT\n", user + "/v1/captions.vtt", "text/vtt"));
    EXPECT_EQ(server->object(thumb), std::string("\xFF\xD8second\0x", 10));
    auto sent = server->requests("object");
    EXPECT_EQ(sent[0]["path"], "/storage/v1/object/videos/" + thumb);
    EXPECT_EQ(sent[0]["headers"]["x-upsert"], "true");
    EXPECT_EQ(sent[0]["headers"]["content-type"], "image/jpeg");
    EXPECT_EQ(server->state()["objects"][user + "/v1/captions.vtt"]["content_type"], "text/vtt");

    // An empty list still sends a request and removes nothing: two uploads to one path and one to
    // another leave 2 objects.
    test::wait(client().deleteObjects({}));
    EXPECT_EQ(server->requests("delete").back()["json"], (nlohmann::json{{"prefixes", nlohmann::json::array()}}));
    EXPECT_EQ(server->state()["objects"].size(), 2u);
    test::wait(client().deleteObjects({user + "/v1"}));
    EXPECT_TRUE(server->state()["objects"].empty());
}

TEST_F(BackendClientTest, RefusedRepliesBecomeHttpErrors) {
    token = "not-a-token";
    try {
        test::wait(client().updateVideo("x", {{"title", "y"}}));
        ADD_FAILURE();
    } catch (const BackendError& e) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_STREQ(e.what(), "Invalid JWT");
        EXPECT_FALSE(BackendError::isTransient(e));
    }
    token = session["access_token"];
    // This fault carries no body, so the error's sentence is made from the status, unlike the 401
    // above.
    server->fault({{"route", "delete"}, {"status", 503}});
    try {
        test::wait(client().deleteObjects({"x"}));
        ADD_FAILURE();
    } catch (const BackendError& e) {
        EXPECT_STREQ(e.what(), "Server error 503.");
        EXPECT_TRUE(BackendError::isTransient(e));
    }
}
