#include "platform/SettingsStore.h"

#include <QSettings>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/Uuid.h"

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

namespace fs = std::filesystem;

// A free name beside `file` for keeping it: "<name>.unreadable", then
// "<name>.unreadable-2" and on.
fs::path keptName(const fs::path& file) {
    fs::path kept = file;
    kept += ".unreadable";
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(kept, ec)) && n < 100; ++n) {
        kept = file;
        kept += ".unreadable-" + std::to_string(n);
    }
    return kept;
}

enum class FilePlace { usable, cleared, blocked };

// Whether the settings may read and write `file`: it is missing or a regular
// file (a link to one counts). Anything else in its place is moved aside
// under a kept name (cleared): a named pipe would hold the reader (and the
// program) for good, a folder would refuse every write. The same goes for
// QSettings' lock file beside it, which is read whenever the file is
// written. Blocked when such an item couldn't be moved.
FilePlace settingsFilePlace(const fs::path& file) {
    FilePlace place = FilePlace::usable;
    fs::path lock = file;
    lock += ".lock";
    for (const fs::path& item : {file, lock}) {
        // What can't even be looked at (a folder that may not be searched)
        // is left to QSettings, which then fails to open it without waiting.
        std::error_code ec;
        const fs::file_type type = fs::status(item, ec).type();
        if (ec || type == fs::file_type::not_found || type == fs::file_type::regular) continue;
        const fs::path kept = keptName(item);
        std::error_code moved;
        fs::rename(item, kept, moved);
        if (moved) {
            settingsLog.error(item.filename().string() + " is not a regular file and couldn't be set aside (" +
                              moved.message() + "); settings start from their defaults and last only this run");
            return FilePlace::blocked;
        }
        place = FilePlace::cleared;
        settingsLog.warning(item.filename().string() + " is not a regular file; it is kept as " +
                            kept.filename().string() + (item == file ? " and settings start from their defaults" : ""));
    }
    return place;
}

// Settings kept for this run only, in a file of their own in the temporary
// folder: the place of the real file holds something that can't be set
// aside. The store removes the file when it goes.
fs::path scratchFile() {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    return (ec ? fs::path("/tmp") : folder) / ("kivo-settings-" + Uuid::make() + ".conf");
}

std::unique_ptr<QSettings> settingsIn(const fs::path& file) {
    return std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
}

void removeScratch(std::optional<fs::path>& scratch) {
    if (!scratch) return;
    std::error_code ignored;
    fs::remove(*scratch, ignored);
    scratch.reset();
}

}  // namespace

// The settings of the file. One that can't be read or parsed is logged and
// kept beside under "<name>.unreadable" (the next change would write over
// it); the settings then start from their defaults.
void SettingsStore::open() {
    removeScratch(scratch_);
    if (settingsFilePlace(file_) == FilePlace::blocked) {
        scratch_ = scratchFile();
        settings_ = settingsIn(*scratch_);
        return;
    }
    settings_ = settingsIn(file_);
    if (settings_->status() == QSettings::NoError) return;
    const char* why = settings_->status() == QSettings::FormatError ? "damaged" : "unreadable";
    fs::path kept = file_;
    kept += ".unreadable";
    std::error_code ec;
    if (!fs::exists(kept, ec)) fs::copy_file(file_, kept, ec);
    Log::warning(file_.filename().string() + " is " + why + "; settings start from their defaults" +
                 (ec ? std::string() : ", the file is kept as " + kept.filename().string()));
}

void SettingsStore::checkFile() {
    // QSettings reads the file again whenever it changed on disk: whatever
    // took its place meanwhile is set aside first, and the values so far are
    // written anew (QSettings forgets those of a file that went); when it
    // can't be set aside, they go on in a scratch file.
    if (scratch_) return;
    const FilePlace place = settingsFilePlace(file_);
    if (place == FilePlace::usable) return;
    std::unique_ptr<QSettings> kept;
    if (place == FilePlace::blocked) {
        scratch_ = scratchFile();
        kept = settingsIn(*scratch_);
    }
    QSettings& target = kept ? *kept : *settings_;
    for (const QString& key : settings_->allKeys()) target.setValue(key, settings_->value(key));
    if (kept) settings_ = std::move(kept);
}

SettingsStore::SettingsStore(const std::filesystem::path& file) : file_(file) {
    open();
}

SettingsStore::~SettingsStore() {
    settings_.reset();
    removeScratch(scratch_);
}

std::filesystem::path SettingsStore::standardPath() {
    return Folders::config() / "KIVO.conf";
}

std::filesystem::path SettingsStore::suitePath(const std::string& suite) {
    return Folders::config() / (suite + ".conf");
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
    checkFile();
    settings_->setValue(qkey(key), QString::fromStdString(text));
    settings_->sync();
    if (settings_->status() != QSettings::NoError) settingsLog.error("couldn't write " + file_.string());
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
    checkFile();
    settings_->remove(qkey(key));
    settings_->sync();
}

void SettingsStore::reload() {
    settings_.reset();
    open();
}

}  // namespace kivo
