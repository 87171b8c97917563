#include "platform/SettingsStore.h"

#include <QSettings>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"

namespace kivo {

namespace {
constexpr LogScope settingsLog("settings");
}  // namespace

namespace {
// Keys are stored under the "General" group; QSettings treats '/' as a group
// separator, so it is escaped.
QString qkey(const std::string& key) {
    QString k = QString::fromStdString(key);
    k.replace('/', QStringLiteral("%2F"));
    return k;
}
}  // namespace

namespace {

// The settings of a file. One that can't be read or parsed is logged and kept
// beside under "<name>.unreadable" (the next change would write over it);
// the settings then start from their defaults.
std::unique_ptr<QSettings> openSettings(const std::filesystem::path& file) {
    auto settings = std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
    if (settings->status() == QSettings::NoError) return settings;
    const char* why = settings->status() == QSettings::FormatError ? "damaged" : "unreadable";
    std::filesystem::path kept = file;
    kept += ".unreadable";
    std::error_code ec;
    if (!std::filesystem::exists(kept, ec)) std::filesystem::copy_file(file, kept, ec);
    Log::write(file.filename().string() + " is " + why + "; settings start from their defaults" +
               (ec ? std::string() : ", the file is kept as " + kept.filename().string()));
    return settings;
}

}  // namespace

SettingsStore::SettingsStore(const std::filesystem::path& file) : file_(file), settings_(openSettings(file)) {}

SettingsStore::~SettingsStore() = default;

std::filesystem::path SettingsStore::standardPath() {
    return Folders::config() / "KIVO.conf";
}

std::filesystem::path SettingsStore::suitePath(const std::string& suite) {
    return Folders::config() / (suite + ".conf");
}

SettingsStore& SettingsStore::standard() {
    static SettingsStore store(standardPath());
    return store;
}

bool SettingsStore::contains(const std::string& key) const {
    return settings_->contains(qkey(key));
}

std::optional<std::string> SettingsStore::string(const std::string& key) const {
    QVariant v = settings_->value(qkey(key));
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() == QMetaType::QStringList) {
        // QSettings reads an unquoted text with commas as a list.
        return v.toStringList().join(',').toStdString();
    }
    return v.toString().toStdString();
}

std::optional<bool> SettingsStore::boolean(const std::string& key) const {
    auto s = string(key);
    if (!s) return std::nullopt;
    if (*s == "true") return true;
    if (*s == "false") return false;
    return std::nullopt;
}

std::optional<double> SettingsStore::number(const std::string& key) const {
    auto s = string(key);
    if (!s || s->empty()) return std::nullopt;
    const std::string_view text = *s;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int64_t> SettingsStore::integer(const std::string& key) const {
    auto s = string(key);
    if (!s || s->empty()) return std::nullopt;
    const std::string_view text = *s;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void SettingsStore::store(const std::string& key, const std::string& text) {
    settings_->setValue(qkey(key), QString::fromStdString(text));
    settings_->sync();
    if (settings_->status() != QSettings::NoError) settingsLog.write("couldn't write " + file_.string());
}

void SettingsStore::setString(const std::string& key, const std::string& value) {
    store(key, value);
}
void SettingsStore::setBool(const std::string& key, bool value) {
    store(key, value ? "true" : "false");
}

void SettingsStore::setNumber(const std::string& key, double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    store(key, std::string(buffer, end));
}

void SettingsStore::setInteger(const std::string& key, int64_t value) {
    store(key, std::to_string(value));
}

void SettingsStore::remove(const std::string& key) {
    settings_->remove(qkey(key));
    settings_->sync();
}

void SettingsStore::reload() {
    settings_ = openSettings(file_);
}

}  // namespace kivo
