/*
 * Converts upload records to and from JSON, with one table of state names serving both directions.
 * Reading starts from a default record and replaces what the JSON supplies; writing leaves out
 * unset texts, which read back as unset.
 */
#include "cloud/UploadRecord.h"

#include <nlohmann/json.hpp>

#include "platform/Json.h"

namespace kivo {

namespace {
// The names are part of the stored format: after renaming an entry, fromJson throws on records
// saved under the old name. A new state needs an entry too, or rawValue writes it as "queued" and
// it is read back as that.
constexpr std::pair<UploadRecord::State, std::string_view> stateNames[] = {
    {UploadRecord::State::queued, "queued"},       {UploadRecord::State::preparing, "preparing"},
    {UploadRecord::State::uploading, "uploading"}, {UploadRecord::State::processing, "processing"},
    {UploadRecord::State::ready, "ready"},         {UploadRecord::State::failed, "failed"},
};
}  // namespace

std::string_view UploadRecord::rawValue(State state) {
    for (const auto& [s, name] : stateNames)
        if (s == state) return name;
    return "queued";
}

std::optional<UploadRecord::State> UploadRecord::stateFromRawValue(std::string_view text) {
    for (const auto& [s, name] : stateNames)
        if (name == text) return s;
    return std::nullopt;
}

UploadRecord UploadRecord::fromJson(const nlohmann::json& json) {
    Json::object(json, "upload record");
    UploadRecord r;
    // Without a "state" member the record stays queued, the default of the struct; only a text
    // outside the table throws.
    if (auto state = Json::optionalString(json, "state")) {
        auto parsed = stateFromRawValue(*state);
        if (!parsed) throw JsonError("upload record: unknown state \"" + *state + "\"");
        r.state = *parsed;
    }
    r.videoID = Json::optionalString(json, "videoID");
    r.slug = Json::optionalString(json, "slug");
    r.ownerID = Json::optionalString(json, "ownerID");
    r.progress = Json::numberOr(json, "progress", 0);
    r.tusURL = Json::optionalString(json, "tusURL");
    r.tusFile = Json::optionalString(json, "tusFile");
    r.error = Json::optionalString(json, "error");
    r.transient = Json::boolOr(json, "transient", false);
    r.sourceFile = Json::optionalString(json, "sourceFile");
    r.attempts = Json::intOr(json, "attempts", 0);
    r.rowReady = Json::boolOr(json, "rowReady", false);
    return r;
}

nlohmann::json UploadRecord::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["state"] = std::string(rawValue(state));
    auto text = [&j](const char* key, const std::optional<std::string>& value) {
        if (value) j[key] = *value;
    };
    text("videoID", videoID);
    text("slug", slug);
    text("ownerID", ownerID);
    // The JSON library writes NaN or infinity as null, which fromJson treats as missing, so such a
    // progress comes back as 0.
    j["progress"] = progress;
    text("tusURL", tusURL);
    text("tusFile", tusFile);
    text("error", error);
    j["transient"] = transient;
    text("sourceFile", sourceFile);
    j["attempts"] = attempts;
    // Leaving out false loses nothing, since fromJson falls back to false.
    if (rowReady) j["rowReady"] = true;
    return j;
}

}  // namespace kivo
