#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

// Reading helpers shared by the edit project's records: text-valued
// enumerations and UUID identifiers.
namespace kivo::ModelJson {

// The raw texts of a text-valued enumeration, in declaration order; the
// enumeration's underlying values are the indexes.
template <class E, std::size_t N>
struct EnumNames {
    std::array<std::string_view, N> names;

    std::optional<E> parse(std::string_view text) const {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == text) return static_cast<E>(i);
        return std::nullopt;
    }
    std::string raw(E value) const { return std::string(names.at(static_cast<std::size_t>(value))); }
    std::array<E, N> all() const {
        std::array<E, N> out{};
        for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<E>(i);
        return out;
    }
};

// A present key must hold one of the raw texts; missing or null gives nothing.
template <class E, std::size_t N>
std::optional<E> optionalEnum(const Json::Value& obj, const char* key, const EnumNames<E, N>& names) {
    auto text = Json::optionalString(obj, key);
    if (!text) return std::nullopt;
    auto value = names.parse(*text);
    if (!value) throw JsonError(std::string(key) + ": unknown value \"" + *text + "\"");
    return value;
}

template <class E, std::size_t N>
E requireEnum(const Json::Value& obj, const char* key, const EnumNames<E, N>& names) {
    Json::requireString(obj, key);
    return *optionalEnum(obj, key, names);
}

// A UUID in its 8-4-4-4-12 text, in either letter case; returned upper case
// (the form that is written back).
std::optional<std::string> normalizedUuid(std::string_view text);
std::string requireUuid(const Json::Value& obj, const char* key);

}  // namespace kivo::ModelJson
