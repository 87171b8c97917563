#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cloud/BackendError.h"
#include "cloud/TusUploader.h"
#include "doubles/StandIn.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/AtomicFile.h"

using namespace kivo;

namespace {

constexpr int64_t MiB = 1024 * 1024;

// A xorshift generator with a fixed seed: a size always gives the same bytes, and a chunk stored
// at the wrong offset shows up in the comparison, as it would not with a constant fill. The seed
// must not be zero, since xorshift never leaves zero.
std::string pattern(int64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    uint32_t x = 2463534242u;
    for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// What one run left behind: each address it announced, the fractions in the order they came, and a
// null error if it succeeded.
struct Outcome {
    std::vector<QUrl> created;
    std::vector<double> progress;
    std::exception_ptr error;
};

class TusUploaderTest : public test::StandInSuite {
protected:
    void SetUp() override {
        server->reset();
        auto session = server->signIn();
        token = session["access_token"];
        // The test's name is part of the path, so an object stored by one test is not taken for
        // another's.
        objectPath = session["user"]["id"].get<std::string>() + "/" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/video.mp4";
    }

    // Keeps the bytes in contents for the later comparison with stored(). The stream is a
    // temporary, so the file is flushed and closed before the path is returned.
    std::filesystem::path writeMovie(int64_t size) {
        auto file = dir / "movie.mp4";
        contents = pattern(size);
        std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
        return file;
    }

    TusUploader uploader(const std::filesystem::path& file) {
        TusUploader up;
        up.http = &server->http();
        up.config = server->config();
        up.file = file;
        up.objectPath = objectPath;
        up.contentType = "video/mp4";
        // Captures the fixture, not the uploader, so the uploader can be returned by value but
        // must not outlive the test.
        up.token = [this]() -> QCoro::Task<std::string> {
            ++tokenCalls;
            // A copy: GCC 12 moves from a bare member named in co_return.
            co_return std::string(token);
        };
        return up;
    }

    // The callbacks hold a reference to out, which is sound because test::wait returns only when
    // the run is over. onProgress is called inside the run, so a test can change the file or
    // request a stop between two chunks. The stop source belongs to the fixture: once stopped, it
    // stays stopped for later runs in the same test.
    Outcome run(const TusUploader& up, std::optional<QUrl> resuming = std::nullopt,
                std::function<void(double)> onProgress = {}) {
        Outcome out;
        auto created = [&out](QUrl url) -> QCoro::Task<void> {
            out.created.push_back(url);
            co_return;
        };
        auto progress = [&out, onProgress](double f) -> QCoro::Task<void> {
            out.progress.push_back(f);
            if (onProgress) onProgress(f);
            co_return;
        };
        try {
            test::wait(up.run(resuming, created, progress, stop.get_token()));
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    }

    std::string stored() { return server->object(objectPath); }

    test::TempDir dir;
    std::string token;
    std::string objectPath;
    std::string contents;
    int tokenCalls = 0;
    std::stop_source stop;
};

// Returns the expected exception by value so that its fields can be checked. With another type or
// no error there is no E to return, so it records the failure and throws, which ends the test.
template <class E>
E errorAs(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::logic_error("no error");
}

}  // namespace

TEST(TusUploader, OffsetHeaderParsing) {
    struct Row {
        std::optional<std::string> header;
        std::optional<int64_t> value;
    };
    // Only plain decimal digits count as an offset. A lenient parser such as std::stoll would read
    // "+5", " 5" and "5x" as 5 and "1e3" as 1, and the upload would go on from a made-up position.
    for (const auto& row : std::vector<Row>{{"0", 0},
                                            {"6291456", 6291456},
                                            {"+5", std::nullopt},
                                            {"-3", std::nullopt},
                                            {"--5", std::nullopt},
                                            {"+-5", std::nullopt},
                                            {" 5", std::nullopt},
                                            {"5 ", std::nullopt},
                                            {"", std::nullopt},
                                            {"+", std::nullopt},
                                            {"5x", std::nullopt},
                                            {"1e3", std::nullopt},
                                            {std::nullopt, std::nullopt}})
        EXPECT_EQ(TusUploader::parseOffset(row.header), row.value) << row.header.value_or("(none)");
}

TEST(TusUploader, MetadataCarriesBase64OfUtf8) {
    TusUploader up;
    up.objectPath = "u/\u00e9t\u00e9/video.mp4";
    up.contentType = "video/mp4";
    // The é in the path is two bytes in UTF-8, C3 A9. The first three bytes of the path are
    // therefore 75 2F C3, which encode to dS/D; a Latin-1 conversion would give different text.
    EXPECT_EQ(up.uploadMetadata(),
              "bucketName dmlkZW9z,objectName dS/DqXTDqS92aWRlby5tcDQ=,contentType dmlkZW8vbXA0,cacheControl MzYwMA==");
}

TEST_F(TusUploaderTest, EmptyFileCreatesAnUploadAndSendsNoChunk) {
    auto out = run(uploader(writeMovie(0)));
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.created.size(), 1u);
    // Zero of zero bytes has no quotient, so a finished empty upload must be reported as 1.0
    // outright. The creation request alone completes the object.
    EXPECT_EQ(out.progress, std::vector<double>{1.0});
    EXPECT_EQ(server->count("tus-patch"), 0);
    auto create = server->requests("tus-create");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0]["headers"]["upload-length"], "0");
    EXPECT_EQ(stored(), "");
}

TEST_F(TusUploaderTest, ThirteenMebibytesGoInThreeChunks) {
    auto up = uploader(writeMovie(13 * MiB));
    auto out = run(up);
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.created.size(), 1u);
    // One report comes before the first chunk and one after each chunk. Exact comparison works
    // because MiB is a power of two: 6 MiB / 13 MiB is the same double as 6.0 / 13.
    EXPECT_EQ(out.progress, (std::vector<double>{0.0, 6.0 / 13, 12.0 / 13, 1.0}));
    auto patches = server->requests("tus-patch");
    ASSERT_EQ(patches.size(), 3u);
    const std::vector<int64_t> sizes{6 * MiB, 6 * MiB, 1 * MiB};
    const std::vector<std::string> offsets{"0", std::to_string(6 * MiB), std::to_string(12 * MiB)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(patches[i]["bytes"], sizes[i]);
        EXPECT_EQ(patches[i]["headers"]["upload-offset"], offsets[i]);
        EXPECT_EQ(patches[i]["headers"]["content-type"], "application/offset+octet-stream");
        EXPECT_EQ(patches[i]["headers"]["tus-resumable"], "1.0.0");
        EXPECT_EQ(patches[i]["headers"]["authorization"], "Bearer " + token);
        EXPECT_EQ(patches[i]["headers"]["apikey"], test::StandIn::anonKey);
    }
    auto create = server->requests("tus-create")[0];
    EXPECT_EQ(create["headers"]["upload-length"], std::to_string(13 * MiB));
    EXPECT_EQ(create["headers"]["x-upsert"], "true");
    EXPECT_EQ(create["headers"]["upload-metadata"], up.uploadMetadata());
    // One creation and three chunks make four, so a token renewed during a long upload is picked
    // up by the next request.
    EXPECT_EQ(tokenCalls, 4);  // asked once per request
    auto upload = server->state()["uploads"].begin().value();
    EXPECT_EQ(upload["meta"]["bucketName"], "videos");
    EXPECT_EQ(upload["meta"]["cacheControl"], "3600");
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary data.
    EXPECT_TRUE(stored() == contents);
}

// A connection that breaks mid-chunk is resumed within the same run from the
// offset the server reports: the server keeps the part that arrived, and a
// resend of the whole chunk at the old offset would be refused for good.
TEST_F(TusUploaderTest, DroppedConnectionResumesInTheSameRunAtTheServersOffset) {
    auto up = uploader(writeMovie(13 * MiB));
    server->fault({{"route", "tus-patch"}, {"drop_after", 1 * MiB + 7}});
    auto out = run(up);
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.created.size(), 1u);
    EXPECT_EQ(server->count("tus-create"), 1);
    EXPECT_EQ(server->count("tus-head"), 1);
    const auto patches = server->requests("tus-patch");
    // The first chunk is cut at 1 MiB + 7, the second carries 6 MiB from there to 7 MiB + 7, and
    // the third the remaining 6 MiB - 7. A fourth request would be a resend the uploader did not
    // ask for.
    ASSERT_EQ(patches.size(), 3u) << "the network stack resent a chunk by itself";
    EXPECT_EQ(patches[1]["headers"]["upload-offset"], std::to_string(1 * MiB + 7));
    ASSERT_GE(out.progress.size(), 2u);
    EXPECT_DOUBLE_EQ(out.progress[1], double(1 * MiB + 7) / double(13 * MiB));
    EXPECT_EQ(out.progress.back(), 1.0);
    EXPECT_TRUE(stored() == contents);
}

// Once the resumes are spent the run fails with the transport error, which
// the queue retries later; the next run goes on from the kept bytes.
TEST_F(TusUploaderTest, ConnectionThatKeepsDroppingFailsTheRunAfterItsResumes) {
    auto up = uploader(writeMovie(7 * MiB));
    // Two delays allow two resumes, so three chunk requests in all, and the fault is set to hit
    // each of them. Every attempt leaves 1000 bytes, and the offset is asked for before each
    // resume but not after the last drop, hence two HEAD requests.
    up.resumeDelays = {std::chrono::milliseconds(0), std::chrono::milliseconds(1)};
    server->fault({{"route", "tus-patch"}, {"drop_after", 1000}, {"times", 3}});
    auto first = run(up);
    ASSERT_TRUE(first.error);
    EXPECT_THROW(std::rethrow_exception(first.error), HttpError);
    EXPECT_TRUE(BackendError::isTransient(first.error));
    EXPECT_EQ(server->count("tus-patch"), 3);
    EXPECT_EQ(server->count("tus-head"), 2);
    ASSERT_EQ(first.created.size(), 1u);
    server->reset();

    auto second = run(up, first.created[0]);
    ASSERT_FALSE(second.error);
    ASSERT_FALSE(second.progress.empty());
    // The three broken attempts left 3 × 1000 bytes, and the new run starts from there.
    EXPECT_DOUBLE_EQ(second.progress.front(), 3000.0 / double(7 * MiB));
    EXPECT_TRUE(stored() == contents);
}

TEST_F(TusUploaderTest, OffsetConflictAsksTheServerAndGoesOnFromItsOffset) {
    auto up = uploader(writeMovie(13 * MiB));
    // The server took part of the chunk yet refused it as a conflict.
    server->fault({{"route", "tus-patch"}, {"status", 409}, {"keep", 1 * MiB + 3}});
    auto out = run(up);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(server->count("tus-head"), 1);
    auto patches = server->requests("tus-patch");
    ASSERT_GE(patches.size(), 2u);
    // Neither 0 nor 6 MiB: the next chunk starts where the server says it is, not where the client
    // had guessed.
    EXPECT_EQ(patches[1]["headers"]["upload-offset"], std::to_string(1 * MiB + 3));
    EXPECT_DOUBLE_EQ(out.progress.at(1), double(1 * MiB + 3) / double(13 * MiB));
    EXPECT_TRUE(stored() == contents);
}

TEST_F(TusUploaderTest, GoneUploadStartsAgain) {
    auto up = uploader(writeMovie(2 * MiB));
    // An address on the right server for an upload it never made, so the run has to create a new
    // one and announce it in place of the old.
    const QUrl gone(QString::fromStdString(server->base() + "/storage/v1/upload/resumable/forgotten"));
    auto out = run(up, gone);
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.created.size(), 1u);
    EXPECT_NE(out.created[0], gone);
    EXPECT_EQ(out.progress, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(server->requests("tus-patch")[0]["headers"]["upload-offset"], "0");
    EXPECT_TRUE(stored() == contents);
}

TEST_F(TusUploaderTest, ResumeWithNothingLeftSendsNoChunk) {
    auto up = uploader(writeMovie(1 * MiB));
    auto first = run(up);
    ASSERT_FALSE(first.error);
    server->reset();
    auto again = run(up, first.created[0]);
    ASSERT_FALSE(again.error);
    // The server already holds the whole file, so the first offset it reports is the end and the
    // only progress is 1.0.
    EXPECT_EQ(again.progress, std::vector<double>{1.0});
    EXPECT_EQ(server->count("tus-patch"), 0);
}

TEST_F(TusUploaderTest, UnusableServerOffsetsFail) {
    auto up = uploader(writeMovie(1 * MiB));
    auto first = run(up);
    const QUrl address = first.created.at(0);

    struct Row {
        nlohmann::json fault;
        int status;
    };
    // The faults alter only the reply to the offset query. Where that reply is a 200 with an
    // unusable offset, the error still carries 200, so the status alone doesn't tell that the
    // resume failed.
    const std::vector<Row> rows{
        {{{"route", "tus-head"}, {"status", 200}}, 200},          // no Upload-Offset
        {{{"route", "tus-head"}, {"status", 500}}, 500},          // refused
        {{{"route", "tus-head"}, {"offset", 1 * MiB + 1}}, 200},  // beyond the file
        {{{"route", "tus-head"}, {"offset", "-1"}}, 200},         // negative
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault.dump());
        server->fault(row.fault);
        auto out = run(up, address);
        auto e = errorAs<BackendError>(out.error);
        EXPECT_EQ(e.status(), row.status);
        EXPECT_STREQ(e.what(), "Couldn't resume the upload.");
        server->reset();
    }
}

TEST_F(TusUploaderTest, ChunkRepliesMustAdvanceTheOffsetWithinTheSize) {
    // With 7 MiB the first chunk ends at 6 MiB. An offset of 8 MiB lies beyond the file and 0 is
    // no step forward from 0; accepting such replies could read past the end or send the same
    // chunk forever.
    auto up = uploader(writeMovie(7 * MiB));
    const std::vector<nlohmann::json> faults{
        {{"route", "tus-patch"}, {"stuck_offset", true}},
        {{"route", "tus-patch"}, {"offset", 8 * MiB}},
        {{"route", "tus-patch"}, {"offset", 0}},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.dump());
        server->reset();
        server->fault(fault);
        auto out = run(up);
        auto e = errorAs<BackendError>(out.error);
        EXPECT_EQ(e.status(), 204);
        EXPECT_STREQ(e.what(), "Couldn't resume the upload.");
        // A bad offset ends the run at once, with no resend and no further chunk.
        EXPECT_EQ(server->count("tus-patch"), 1);
    }
}

TEST_F(TusUploaderTest, ChunkRefusalsComeFromTheReply) {
    auto up = uploader(writeMovie(1 * MiB));
    server->fault({{"route", "tus-patch"}, {"status", 204}});  // no Upload-Offset
    // A missing offset is treated as a refused chunk and named by its status, unlike an offset
    // that is present but unusable, which gives the resume message.
    EXPECT_STREQ(errorAs<BackendError>(run(up).error).what(), "Server error 204.");
    server->fault({{"route", "tus-patch"}, {"status", 409}, {"body", R"({"message":"Upload-Offset conflict"})"}});
    auto e = errorAs<BackendError>(run(up).error);
    EXPECT_EQ(e.status(), 409);
    EXPECT_STREQ(e.what(), "Upload-Offset conflict");
    server->fault({{"route", "tus-create"}, {"status", 403}, {"body", R"({"message":"new row violates policy"})"}});
    EXPECT_STREQ(errorAs<BackendError>(run(up).error).what(), "new row violates policy");
}

TEST_F(TusUploaderTest, FileThatEndsEarlyFailsAndKeepsTheAddress) {
    auto file = writeMovie(13 * MiB);
    auto up = uploader(file);
    bool cut = false;
    // Progress 0 comes before any chunk, so the cut falls after the first one, at 6/13. The second
    // chunk needs bytes 6 to 12 MiB, but the file now ends at 7 MiB. The flag keeps the file from
    // being resized twice.
    auto first = run(up, std::nullopt, [&](double f) {
        if (f > 0 && !cut) {
            std::filesystem::resize_file(file, 7 * MiB);
            cut = true;
        }
    });
    ASSERT_TRUE(first.error);
    EXPECT_THROW(std::rethrow_exception(first.error), FileError);
    ASSERT_EQ(first.created.size(), 1u);
    EXPECT_FALSE(server->state()["objects"].contains(objectPath));

    // The same bytes go back, so the 6 MiB on the server still match the file, and the next run
    // sends only the rest.
    std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
    auto second = run(up, first.created[0]);
    ASSERT_FALSE(second.error);
    EXPECT_DOUBLE_EQ(second.progress.front(), 6.0 / 13);
    EXPECT_TRUE(stored() == contents);
}

TEST_F(TusUploaderTest, TokenGoesOnlyToTheStorageEndpoint) {
    auto up = uploader(writeMovie(1 * MiB));
    // Same server under another host name: whatever reaches it is logged.
    const std::string foreign = "http://localhost:" + std::to_string(server->port());
    auto first = run(up);
    server->reset();
    // Port and path stay those of a real upload, so the host name is the only reason left to turn
    // the address down.
    QUrl elsewhere(first.created.at(0));
    elsewhere.setHost("localhost");
    auto out = run(up, elsewhere);
    ASSERT_FALSE(out.error);
    // The foreign address is dropped without even an offset query, since that request would
    // already carry the token.
    EXPECT_EQ(server->count("tus-head"), 0);
    EXPECT_EQ(server->count("tus-create"), 1);
    ASSERT_EQ(out.created.size(), 1u);
    EXPECT_EQ(out.created[0].host(), "127.0.0.1");

    server->reset();
    server->fault({{"route", "tus-create"}, {"location", foreign + "/storage/v1/upload/resumable/{id}"}});
    auto refused = run(up);
    // An address that was turned down is not announced either, so a caller can't store it for a
    // later resume.
    EXPECT_TRUE(refused.created.empty());
    EXPECT_STREQ(errorAs<BackendError>(refused.error).what(), "The server gave an unusable upload address.");
    EXPECT_EQ(server->count("tus-patch"), 0);
}

TEST_F(TusUploaderTest, RelativeLocationIsResolvedAgainstTheCreationAddress) {
    auto up = uploader(writeMovie(1 * MiB));
    // Resolving a relative reference replaces the last segment of the base path, so a base ending
    // in upload/resumable gives upload/resumable/{id}.
    server->fault({{"route", "tus-create"}, {"location", "resumable/{id}"}});
    auto out = run(up);
    ASSERT_FALSE(out.error);
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
    EXPECT_EQ(out.created.at(0).toString().toStdString().rfind(server->base() + "/storage/v1/upload/resumable/", 0),
              0u);
    EXPECT_TRUE(stored() == contents);
}

TEST_F(TusUploaderTest, CancellationIsNoticedBeforeTheNextChunk) {
    auto up = uploader(writeMovie(13 * MiB));
    auto out = run(up, std::nullopt, [&](double f) {
        // First true at 6/13, after the first of three chunks. The stop is requested between
        // chunks, so exactly one has been sent when the run notices it.
        if (f > 0 && f < 1) stop.request_stop();
    });
    EXPECT_THROW(std::rethrow_exception(out.error), UploadCancelled);
    // A cancelled run must not pass for a network failure, which is transient and gets retried.
    EXPECT_FALSE(BackendError::isTransient(out.error));
    EXPECT_EQ(server->count("tus-patch"), 1);
}

TEST_F(TusUploaderTest, MissingFileFailsBeforeAnyRequest) {
    // The path is never written. The file has to be opened or checked before the creation request,
    // or each failed try would leave an empty upload on the server.
    auto out = run(uploader(dir / "absent.mp4"));
    EXPECT_THROW(std::rethrow_exception(out.error), FileError);
    EXPECT_EQ(server->count("tus-create"), 0);
}
