#include "cloud/UploadStore.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace kivo {

std::filesystem::path UploadStore::defaultFile() {
    const auto folder = Folders::appSupport();
    Folders::ensure(folder);
    return folder / "uploads.json";
}

std::filesystem::path UploadStore::defaultCacheFolder() {
    const auto folder = Folders::caches() / "uploads";
    Folders::ensure(folder);
    return folder;
}

void UploadStore::setAside(const std::string& why) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto aside = file_;
    aside += ".damaged-" + std::to_string(seconds);
    std::error_code ec;
    std::filesystem::copy_file(file_, aside, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        Log::write("uploads.json " + why + "; couldn't keep a copy (" + ec.message() + ")");
    else
        Log::write("uploads.json " + why + "; kept as " + aside.filename().string());
}

UploadRecords UploadStore::load() {
    UploadRecords records;
    const auto bytes = AtomicFile::read(file_);
    if (!bytes) return records;
    Json::Value root;
    try {
        root = Json::parse(*bytes);
        Json::object(root, "uploads.json");
    } catch (const JsonError& e) {
        setAside(std::string("does not decode (") + e.what() + ")");
        return records;
    }
    bool skipped = false;
    for (const auto& [key, value] : root.items()) {
        if (!isPlainFileName(key)) {
            Log::write("upload record skipped: its key is not a file name in the library folder: " + key);
            skipped = true;
            continue;
        }
        try {
            records[key] = UploadRecord::fromJson(value);
        } catch (const JsonError& e) {
            Log::write("upload record " + key + " skipped: " + e.what());
            skipped = true;
        }
    }
    if (skipped) setAside("holds records that do not decode");
    return records;
}

bool UploadStore::isPlainFileName(const std::string& key) {
    return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
           key.find('\0') == std::string::npos;
}

std::string UploadStore::encode(const UploadRecords& records) {
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, record] : records) root[key] = record.toJson();
    return root.dump();
}

void UploadStore::save(const UploadRecords& records) {
    try {
        AtomicFile::write(file_, encode(records));
    } catch (const std::exception& e) {
        Log::write(std::string("uploads.json not written: ") + e.what());
    }
}

}  // namespace kivo
