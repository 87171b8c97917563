/*
 * Turns the map of upload records into JSON text and back, and checks stored data before handing
 * it on. load() narrows step by step: first the size of the file, then its JSON as a whole, then
 * the single records, so one bad record costs that record and not the map. Where something is
 * refused, setAside() keeps the file under another name before load() returns. save() goes through
 * encode() to the disk and logs a failure instead of passing it to the caller. The file's bytes
 * pass through Disk; the size check, copies and moves use the file system directly.
 */
#include "cloud/UploadStore.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace kivo {

namespace fs = std::filesystem;

UploadStore::Disk UploadStore::Disk::files() {
    return Disk{AtomicFile::read, [](const fs::path& path, std::string_view bytes) { AtomicFile::write(path, bytes); }};
}

UploadStore::UploadStore(fs::path file, std::vector<fs::path> sourceFolders, Disk disk)
    : file_(std::move(file)), sourceFolders_(std::move(sourceFolders)), disk_(std::move(disk)) {}

fs::path UploadStore::defaultFile() {
    const auto folder = Folders::appSupport();
    Folders::ensure(folder);
    return folder / "uploads.json";
}

fs::path UploadStore::defaultCacheFolder() {
    auto folder = Folders::caches() / "uploads";
    Folders::ensure(folder);
    return folder;
}

// Two calls within one second would pick the same name, so a counter is added: after
// "uploads.json.damaged-1700000000" comes "uploads.json.damaged-1700000000-2".
void UploadStore::setAside(const std::string& why, bool move) const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string name = file_.filename().string() + ".damaged-" + std::to_string(seconds);
    fs::path aside = file_.parent_path() / name;
    std::error_code ec;
    for (int n = 2; fs::exists(aside, ec) && n < 100; ++n)
        aside = file_.parent_path() / (name + "-" + std::to_string(n));
    if (move)
        fs::rename(file_, aside, ec);
    else
        fs::copy_file(file_, aside, ec);
    // The rename or copy clears ec when it succeeds, so an error left by exists() above does not
    // count here.
    if (ec)
        Log::error("uploads.json " + why + "; couldn't keep it aside (" + ec.message() + ")");
    else
        Log::warning("uploads.json " + why + "; kept as " + aside.filename().string());
}

UploadRecords UploadStore::load() const {
    UploadRecords records;
    std::error_code ec;
    // A missing file fails this check with an error and falls through to the read, which then
    // gives nothing. A file of exactly maxFileBytes is still read.
    if (const auto size = fs::file_size(file_, ec); !ec && size > maxFileBytes) {
        setAside("is not read: it has " + ProjectFiles::megabytes(size) + ", more than the " +
                     ProjectFiles::megabytes(maxFileBytes) + " it may have",
                 true);
        return records;
    }
    const auto bytes = disk_.read(file_);
    if (!bytes) return records;
    Json::Value root;
    try {
        root = Json::parse(*bytes);
        Json::object(root, "uploads.json");
    } catch (const JsonError& e) {
        setAside(std::string("does not decode (") + e.what() + ")", false);
        return records;
    }
    // Gathered over the whole loop, so that several bad records lead to one copy of the file.
    bool skipped = false;
    for (const auto& [key, value] : root.items()) {
        if (!isPlainFileName(key)) {
            Log::warning("upload record skipped: its key is not a file name in the library folder: " + key);
            skipped = true;
            continue;
        }
        try {
            UploadRecord record = UploadRecord::fromJson(value);
            // Nothing but a file of KIVO's own may be sent in place of a recording.
            if (record.sourceFile && !insideFolders(*record.sourceFile, sourceFolders_)) {
                Log::warning(
                    "upload record " + key +
                    " skipped: its source file lies outside the library and KIVO's folders: " + *record.sourceFile);
                skipped = true;
                continue;
            }
            records.emplace(key, std::move(record));
        } catch (const JsonError& e) {
            Log::warning("upload record " + key + " skipped: " + e.what());
            skipped = true;
        }
    }
    if (skipped) setAside("holds records that were skipped", false);
    return records;
}

bool UploadStore::isPlainFileName(const std::string& key) {
    return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
           key.find('\0') == std::string::npos;
}

// Walks both paths name by name. For the folder /a/KIVO, /a/KIVO/x.mov is inside: the folder's
// names run out while x.mov is left. /a/KIVO itself leaves nothing over and is not. A folder that
// can't be resolved is passed over.
std::optional<fs::path> UploadStore::insideFolders(const fs::path& file, const std::vector<fs::path>& folders) {
    if (!file.is_absolute()) return std::nullopt;
    std::error_code ec;
    // Links and ".." resolved: a link inside that points out is outside.
    const fs::path real = fs::weakly_canonical(file, ec);
    if (ec) return std::nullopt;
    for (const fs::path& folder : folders) {
        if (folder.empty()) continue;
        fs::path root = fs::weakly_canonical(folder, ec);
        if (ec) continue;
        if (root.filename().empty()) root = root.parent_path();  // a trailing "/"
        auto r = root.begin();
        auto f = real.begin();
        while (r != root.end() && f != real.end() && *r == *f) {
            ++r;
            ++f;
        }
        // A path that ends in "/" has an empty last name; that is the folder itself, not something
        // in it.
        if (r == root.end() && f != real.end() && !f->empty()) return real;
    }
    return std::nullopt;
}

// Starts from an object, as a default JSON value would write an empty map as "null" instead of
// "{}".
std::string UploadStore::encode(const UploadRecords& records) {
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, record] : records) root[key] = record.toJson();
    return root.dump();
}

void UploadStore::save(const UploadRecords& records) const {
    try {
        // Encoding is inside the try as well: dump() throws on text that is not valid UTF-8.
        disk_.write(file_, encode(records));
    } catch (const std::exception& e) {
        Log::error(std::string("uploads.json not written: ") + e.what());
    }
}

}  // namespace kivo
