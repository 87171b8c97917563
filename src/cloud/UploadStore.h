#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/UploadRecord.h"

namespace kivo {

// uploads.json: the whole record map as one compact JSON object, rewritten
// whole and atomically. A value: load() may run on a worker on a copy, while
// the queue's own copy saves on the main thread.
class UploadStore {
public:
    // How the file reaches the disk; tests count or hold the calls.
    struct Disk {
        // The whole file; nothing when it can't be opened. Any thread.
        std::function<std::optional<std::string>(const std::filesystem::path&)> read;
        // Atomic; throws on failure.
        std::function<void(const std::filesystem::path&, std::string_view)> write;
        // AtomicFile's.
        static Disk files();
    };

    // The largest uploads.json that is read. A record takes some 300 bytes,
    // so this holds tens of thousands of uploads; a larger file is damage,
    // and reading it would hold the queue and memory for a long time.
    static constexpr std::uintmax_t maxFileBytes = 16'000'000;

    // `sourceFolders`: where a record's sourceFile may lie (the library
    // folder and KIVO's own folders).
    explicit UploadStore(std::filesystem::path file, std::vector<std::filesystem::path> sourceFolders = {},
                         Disk disk = Disk::files());

    // <app support>/uploads.json; under KIVO_TEST_DIR when it is set.
    static std::filesystem::path defaultFile();
    // The folder of upload copies, created (a failure is ignored).
    static std::filesystem::path defaultCacheFolder();

    const std::filesystem::path& file() const { return file_; }

    // The stored map; blocking file work. A missing file is an empty map. A
    // record that does not decode, whose key is not a plain file name, or
    // whose sourceFile lies outside the source folders is skipped and
    // logged; a file that does not decode as a whole gives an empty map.
    // Either way the damaged file is first copied aside
    // ("uploads.json.damaged-<time>") so the next write loses nothing. A
    // file larger than maxFileBytes is not read: it is moved aside under the
    // same name and the map is empty.
    UploadRecords load() const;

    // A key names a file directly inside the library folder: not empty, no
    // "/", not "." or "..", no NUL. Anything else would reach outside it
    // when joined to the folder.
    static bool isPlainFileName(const std::string& key);

    // `file`, absolute, with its links resolved, lies strictly inside one of
    // `folders` (also resolved), compared by whole names: /a/KIVO-x is not
    // inside /a/KIVO. Nothing when it lies elsewhere.
    static std::optional<std::filesystem::path> insideFolders(const std::filesystem::path& file,
                                                              const std::vector<std::filesystem::path>& folders);

    // Writes the map atomically; a failure is logged and the old file stays.
    void save(const UploadRecords& records) const;

    // The map as the file holds it.
    static std::string encode(const UploadRecords& records);

private:
    // Keeps the file under a free "uploads.json.damaged-<time>" name: a
    // copy, or the file itself moved when it is not to be read at all.
    void setAside(const std::string& why, bool move) const;

    std::filesystem::path file_;
    std::vector<std::filesystem::path> sourceFolders_;
    Disk disk_;
};

}  // namespace kivo
