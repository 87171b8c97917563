#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kivo {

// Where the upload of one recording stands (one entry of uploads.json).
struct UploadRecord {
    enum class State { queued, preparing, uploading, processing, ready, failed };

    State state = State::queued;
    std::optional<std::string> videoID;     // the row in "videos"; also names the cached copies
    std::optional<std::string> slug;        // share link: site + "/v/" + slug
    std::optional<std::string> ownerID;     // the account that created the row
    double progress = 0;                    // 0…1 of the current step
    std::optional<std::string> tusURL;      // resume address of the current copy's transfer
    std::optional<std::string> tusFile;     // the copy's file name that tusURL belongs to
    std::optional<std::string> error;       // sentence of the last failure
    bool transient = false;                 // the queue retries by itself
    std::optional<std::string> sourceFile;  // absolute path uploaded in place of the recording
    int64_t attempts = 0;                   // since the last success
    // The row has been "ready" once (stored as "rowReady" only when true): a
    // later attempt that fails for good puts the row back to "ready", since
    // the earlier video is still stored and its link works.
    bool rowReady = false;

    // A progress that is not a number equals nothing, as a double does.
    bool operator==(const UploadRecord&) const = default;

    static std::string_view rawValue(State state);
    static std::optional<State> stateFromRawValue(std::string_view text);

    // Every member optional, null as missing, unknown members ignored.
    // Throws JsonError for a wrong type or an unknown state.
    static UploadRecord fromJson(const nlohmann::json& json);
    // "state", "progress", "transient", "attempts" always; texts when set.
    nlohmann::json toJson() const;
};

// The record map, keyed by the recording's file name.
using UploadRecords = std::map<std::string, UploadRecord>;

}  // namespace kivo
