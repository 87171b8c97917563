#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QUrl>

#include "platform/BackendConfig.h"

namespace kivo {
class SettingsStore;

// What every conversation with the backend shares.
namespace Backend {

// base with path appended ("auth/v1/token" onto "http://host:1/" or
// "http://host:1"), and the query items, percent-encoded, when there are any.
QUrl endpoint(const std::string& base, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& query = {});

// An object path inside the bucket, each "/"-separated part percent-encoded
// as one path segment. Empty, "." and ".." parts are refused
// (std::invalid_argument), so a path never climbs out of the bucket.
std::string objectPathSegments(const std::string& objectPath);

// The base of share links: the text under "siteURL" of the standard store,
// blanks and tabs trimmed at both ends, the build's website when empty, and
// one trailing "/" removed. Read again on every call.
std::string siteUrl(const SettingsStore& standard, const BackendConfig& config);

// Whether url has the same scheme, host and port as base: only such
// addresses may receive the user's token.
bool sameOrigin(const QUrl& url, const QUrl& base);

}  // namespace Backend
}  // namespace kivo
