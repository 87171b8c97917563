#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace kivo {

// One key-value store in an INI file, written on every change. Values are
// read back strictly: a stored text that is not of the asked type is absent,
// so callers fall back to their defaults. Anything but a regular file in the
// file's place (a named pipe, a folder) is moved aside, kept as
// "<name>.unreadable", and the settings start from their defaults. Main
// thread only.
class SettingsStore {
public:
    explicit SettingsStore(const std::filesystem::path& file);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // $XDG_CONFIG_HOME/KIVO/KIVO.conf: the process builds its one store of
    // it at start-up (AppSettings) and lends it down.
    static std::filesystem::path standardPath();
    // A named suite in its own file beside the standard one.
    static std::filesystem::path suitePath(const std::string& suite);

    const std::filesystem::path& file() const { return file_; }

    bool contains(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<int64_t> integer(const std::string& key) const;

    void setString(const std::string& key, const std::string& value);
    void setBool(const std::string& key, bool value);
    void setNumber(const std::string& key, double value);
    void setInteger(const std::string& key, int64_t value);
    void remove(const std::string& key);

    // Drops the in-memory copy and reads the file again.
    void reload();

private:
    void open();
    // Sets aside what is no longer a regular file in the file's place before
    // QSettings touches it again.
    void checkFile();
    void store(const std::string& key, const std::string& text);

    std::filesystem::path file_;
    std::unique_ptr<QSettings> settings_;
    // The file the settings of this run are kept in when the real file's
    // place holds something that couldn't be set aside.
    std::optional<std::filesystem::path> scratch_;
};

}  // namespace kivo
