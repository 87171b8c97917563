/*
 * Checks UUID text and brings it to upper case, so identifiers differing only in letter case
 * compare equal. Only length, dash positions and hex digits are tested, not the version or variant
 * digits.
 */
#include "model/ModelJson.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace kivo::ModelJson {

std::optional<std::string> normalizedUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The character functions need a non-negative value; a plain char above 127 may be
        // negative.
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (dash) {
            if (c != '-') return std::nullopt;
        } else {
            if (!std::isxdigit(c)) return std::nullopt;
            out[i] = static_cast<char>(std::toupper(c));
        }
    }
    return out;
}

std::string requireUuid(const Json::Value& obj, const char* key) {
    auto text = Json::requireString(obj, key);
    auto id = normalizedUuid(text);
    if (!id) throw JsonError(std::string(key) + ": not a UUID: \"" + text + "\"");
    return *id;
}

}  // namespace kivo::ModelJson
