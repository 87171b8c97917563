#pragma once

#include <filesystem>

#include "cloud/UploadRecord.h"

namespace kivo {

// uploads.json: the whole record map as one compact JSON object, rewritten
// whole and atomically. Main thread (the queue's).
class UploadStore {
public:
    explicit UploadStore(std::filesystem::path file) : file_(std::move(file)) {}

    // <app support>/uploads.json; under KIVO_TEST_DIR when it is set.
    static std::filesystem::path defaultFile();
    // The folder of upload copies, created (a failure is ignored).
    static std::filesystem::path defaultCacheFolder();

    const std::filesystem::path& file() const { return file_; }

    // The stored map. A missing file is an empty map. A record that does not
    // decode, or whose key is not a plain file name, is skipped and logged; a
    // file that does not decode as a whole gives an empty map. Either way the
    // damaged file is first copied aside ("uploads.json.damaged-<time>") so
    // the next write loses nothing.
    UploadRecords load();

    // A key names a file directly inside the library folder: not empty, no
    // "/", not "." or "..", no NUL. Anything else would reach outside it
    // when joined to the folder.
    static bool isPlainFileName(const std::string& key);

    // Writes the map atomically; a failure is logged and the old file stays.
    void save(const UploadRecords& records);

    // The map as the file holds it.
    static std::string encode(const UploadRecords& records);

private:
    void setAside(const std::string& why);

    std::filesystem::path file_;
};

}  // namespace kivo
