/*
 * Proves that an upload can be cut off and resumed, using one uploader for two runs against the
 * signed-in account. The first run stops itself from its progress callback, and the URL it
 * reported is handed to the second run, whose first progress value must match the last one of the
 * first. The stored object's size is then compared with the local file and the object is deleted.
 * Signing in and out is left to the account wrapper, which receives the checks as a function.
 */
#include "selftest/TusCheck.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <stop_token>

#include "cloud/AuthService.h"
#include "cloud/Backend.h"
#include "cloud/BackendClient.h"
#include "cloud/TusUploader.h"
#include "platform/BackendConfig.h"
#include "platform/Keychain.h"
#include "platform/TestMode.h"
#include "platform/Uuid.h"
#include "platform/net/HttpClient.h"
#include "selftest/AccountSession.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace {

// Filled by the upload callbacks through references, so it has to outlive both runs. The URL
// carries over from the first to the second, while the progress list is cleared between them.
struct Box {
    std::optional<QUrl> url;
    std::vector<double> progress;
};

// Asks the service on every call instead of keeping a token, so a long upload does not depend on
// the one it started with.
QCoro::Task<std::string> accessToken(AuthService& auth) {
    const AuthService::Credentials credentials = co_await auth.credentials();
    co_return credentials.accessToken;
}

// Everything after the sign-in; the caller signs out whatever happens.
QCoro::Task<bool> checks(AccountServices& s, std::filesystem::path video) {
    const AuthService::Credentials credentials = co_await s.auth.credentials();
    // The random part gives each run its own folder under the user's ID.
    const std::string objectPath = credentials.userID + "/selftest-" + Uuid::make().substr(0, 8) + "/video.mp4";
    TusUploader uploader;
    uploader.http = &s.http;
    uploader.config = s.config;
    uploader.file = video;
    uploader.objectPath = objectPath;
    uploader.contentType = "video/mp4";
    uploader.token = [&s]() { return accessToken(s.auth); };

    // First run, stopped by its own progress report once it is under way.
    Box box;
    std::stop_source stop;
    try {
        co_await uploader.run(
            std::nullopt,
            [&box](QUrl url) -> QCoro::Task<void> {
                box.url = url;
                co_return;
            },
            [&box, &stop](double f) -> QCoro::Task<void> {
                box.progress.push_back(f);
                // Reports of exactly 0 or 1 do not stop the run. A file that goes up in one step
                // therefore completes, and the check for a mid-way stop below fails.
                if (f > 0 && f < 1) stop.request_stop();
                co_return;
            },
            stop.get_token());
    } catch (...) {
        // How the interrupted run ended does not matter.
    }
    const double last = box.progress.empty() ? 0.0 : box.progress.back();
    info("interrupted at " + fraction(last) + " of upload " +
         (box.url ? box.url->toString(QUrl::FullyEncoded).toStdString() : std::string("-")));
    if (!box.url || box.progress.empty() || !(last > 0 && last < 1)) {
        check(false, "upload was interrupted mid-way (file needs to be over 6 MB)");
        co_return false;
    }

    const double point = last;
    box.progress.clear();
    // No stop token is passed this time, so the run goes on to the end.
    co_await uploader.run(
        box.url, [](QUrl) -> QCoro::Task<void> { co_return; },
        [&box](double f) -> QCoro::Task<void> {
            box.progress.push_back(f);
            co_return;
        });
    const double first = box.progress.empty() ? 0.0 : box.progress.front();
    // If the first run stopped at 0.6, this run must begin by reporting 0.6. An upload that
    // started over would report a lower value and fail.
    bool ok = check(std::abs(first - point) < 0.0001, "resumed from the server's offset (" + fraction(first) + ")");
    // The check stands before "&& ok" so that it runs and prints even after an earlier failure.
    ok = check(!box.progress.empty() && box.progress.back() == 1.0, "finished") && ok;

    HttpRequest infoRequest;
    infoRequest.method = "GET";
    infoRequest.url = Backend::endpoint(
        s.config.url, "storage/v1/object/info/authenticated/videos/" + Backend::objectPathSegments(objectPath));
    const std::string infoToken = co_await accessToken(s.auth);
    infoRequest.headers.emplace_back(std::string("apikey"), s.config.anonKey);
    infoRequest.headers.emplace_back(std::string("Authorization"), "Bearer " + infoToken);
    infoRequest.timeoutSeconds = 60;
    const HttpResponse reply = co_await s.http.send(std::move(infoRequest));
    // Parsing without exceptions gives a discarded value for a bad reply. An empty object replaces
    // anything that is not an object, so the size simply counts as missing.
    auto json = nlohmann::json::parse(reply.body, nullptr, false);
    if (!json.is_object()) json = nlohmann::json::object();
    const auto size = static_cast<int64_t>(std::filesystem::file_size(video));
    const std::string head = reply.body.substr(0, 400);
    // The cut at 400 bytes may split a UTF-8 character, and the trip through QString turns the
    // broken end into a replacement character.
    info("object info: " + QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())).toStdString());
    const auto stored = json.find("size");
    // Only an integer counts; a size sent as text fails the check.
    const bool sizeMatches = stored != json.end() && (stored->is_number_integer() || stored->is_number_unsigned()) &&
                             stored->get<int64_t>() == size;
    ok = check(sizeMatches, "stored size matches the file (" + std::to_string(size) + " bytes)") && ok;

    const std::string token = co_await accessToken(s.auth);
    std::vector<std::string> prefixes{objectPath};
    const BackendClient client(s.http, s.config, token);
    // Failed resume or size checks only clear ok, so the object is deleted in those cases too.
    co_await client.deleteObjects(std::move(prefixes));
    co_return ok;
}

}  // namespace

std::string fraction(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // A value too long for the buffer, such as 1e100 with its 101 digits, falls back to to_string.
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
    // Whole numbers come out of to_chars without a point, so "1" becomes "1.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

QCoro::Task<bool> tus(std::string email, std::string password, std::string video) {
    const std::filesystem::path file = video;
    // The path is captured by value, so the function does not depend on this frame's variables.
    std::function<QCoro::Task<bool>(AccountServices&)> group = [file](AccountServices& s) { return checks(s, file); };
    auto running = withAccount(std::move(email), std::move(password), std::move(group));
    co_return co_await running;
}

}  // namespace kivo::SelfTest
