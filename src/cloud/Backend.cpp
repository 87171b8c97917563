/*
 * Builds and compares the addresses used to talk to the backend, and works out the base for share
 * links. These are free functions without state of their own; siteUrl() takes its text from the
 * settings store it is given.
 */
#include "cloud/Backend.h"

#include <QUrlQuery>

#include <stdexcept>

#include "platform/SettingsStore.h"

namespace kivo::Backend {

QUrl endpoint(const std::string& base, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& query) {
    std::string text = base;
    if (!text.empty() && text.back() == '/') text.pop_back();
    text += '/';
    text += path;
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!query.empty()) {
        QUrlQuery items;
        // Encoded before QUrlQuery sees them, because it leaves a "+" as it is and many servers
        // read that as a space: "a+b" goes out as "a%2Bb".
        for (const auto& [key, value] : query)
            items.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(key))),
                               QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(value))));
        url.setQuery(items.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

std::string objectPathSegments(const std::string& objectPath) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t slash = objectPath.find('/', start);
        const std::string part =
            objectPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // "a b/c" becomes "a%20b/c", while "", "/c", "a//c" and "a/" all throw, as each has an
        // empty part.
        if (part.empty() || part == "." || part == "..")
            throw std::invalid_argument("object path with an empty or dot segment: " + objectPath);
        if (!out.empty()) out += '/';
        out += QUrl::toPercentEncoding(QString::fromStdString(part)).toStdString();
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

std::string siteUrl(const SettingsStore& standard, const BackendConfig& config) {
    QString text = QString::fromStdString(standard.string("siteURL").value_or(""));
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    std::string site = text.mid(begin, end - begin).toStdString();
    // Tested after trimming, so a setting of blanks alone also falls back to the configured site,
    // which then loses a trailing "/" in the same way.
    if (site.empty()) site = config.siteUrl;
    if (!site.empty() && site.back() == '/') site.pop_back();
    return site;
}

bool sameOrigin(const QUrl& url, const QUrl& base) {
    if (!url.isValid() || !base.isValid()) return false;
    const int defaultPort = base.scheme() == "https" ? 443 : 80;
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == base.port(defaultPort) && url.userInfo().isEmpty();
}

}  // namespace kivo::Backend
