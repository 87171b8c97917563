/*
 * Reads typed values out of a parsed document and throws JsonError for whatever doesn't fit. The
 * keyed readers share one path: find() looks the key up, then a converter checks the type, with
 * the key as the name in the message. The fallback readers sit on top of the optional ones.
 * References and pointers handed back point into the caller's document, so it must outlive them.
 */
#include "platform/Json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo::Json {

namespace {
[[noreturn]] void typeError(std::string_view where, std::string_view expected) {
    throw JsonError(std::string(where) + ": expected " + std::string(expected));
}
}  // namespace

Value parse(std::string_view text) {
    try {
        return Value::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Callers have one error type to catch; the library's message, which tells where the
        // syntax broke, is kept inside it.
        throw JsonError(std::string("not valid JSON: ") + e.what());
    }
}

const Value& object(const Value& v, std::string_view where) {
    if (!v.is_object()) typeError(where, "an object");
    return v;
}

const Value& array(const Value& v, std::string_view where) {
    if (!v.is_array()) typeError(where, "an array");
    return v;
}

bool isNumber(const Value& v) {
    return v.is_number() && !v.is_boolean();
}

double toNumber(const Value& v, std::string_view where) {
    if (!isNumber(v)) typeError(where, "a number");
    return v.get<double>();
}

int64_t toInt(const Value& v, std::string_view where) {
    // The library counts unsigned values as integers too: check them first,
    // or 18446744073709551615 would read as -1.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > uint64_t(INT64_MAX)) typeError(where, "an integer in range");
        return int64_t(u);
    }
    // From parsed text only negative integers get here, since the parser stores the others as
    // unsigned.
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        // 3.0 and 1e3 pass as 3 and 1000, while 2.5 is refused. The bound stays just below 2^63
        // (about 9.22e18), because converting a double beyond the range of int64_t is undefined.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return int64_t(d);
    }
    typeError(where, "an integer");
}

bool toBool(const Value& v, std::string_view where) {
    if (!v.is_boolean()) typeError(where, "true or false");
    return v.get<bool>();
}

std::string toString(const Value& v, std::string_view where) {
    if (!v.is_string()) typeError(where, "a string");
    return v.get<std::string>();
}

const Value* find(const Value& obj, const char* key) {
    // Throws rather than returning nothing, so that a wrong container is not taken for an absent
    // key and covered by a fallback.
    if (!obj.is_object()) throw JsonError(std::string("expected an object holding \"") + key + "\"");
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

namespace {
// A key holding null is reported as missing too, because find() doesn't tell the two apart.
const Value& need(const Value& obj, const char* key) {
    const Value* v = find(obj, key);
    if (!v) throw JsonError(std::string("missing key \"") + key + "\"");
    return *v;
}
}  // namespace

double requireNumber(const Value& obj, const char* key) {
    return toNumber(need(obj, key), key);
}
int64_t requireInt(const Value& obj, const char* key) {
    return toInt(need(obj, key), key);
}
bool requireBool(const Value& obj, const char* key) {
    return toBool(need(obj, key), key);
}
std::string requireString(const Value& obj, const char* key) {
    return toString(need(obj, key), key);
}
const Value& requireArray(const Value& obj, const char* key) {
    return array(need(obj, key), key);
}
const Value& requireObject(const Value& obj, const char* key) {
    return object(need(obj, key), key);
}

std::optional<double> optionalNumber(const Value& obj, const char* key) {
    const Value* v = find(obj, key);
    return v ? std::optional(toNumber(*v, key)) : std::nullopt;
}
std::optional<int64_t> optionalInt(const Value& obj, const char* key) {
    const Value* v = find(obj, key);
    return v ? std::optional(toInt(*v, key)) : std::nullopt;
}
std::optional<bool> optionalBool(const Value& obj, const char* key) {
    const Value* v = find(obj, key);
    return v ? std::optional(toBool(*v, key)) : std::nullopt;
}
std::optional<std::string> optionalString(const Value& obj, const char* key) {
    const Value* v = find(obj, key);
    return v ? std::optional(toString(*v, key)) : std::nullopt;
}

double numberOr(const Value& obj, const char* key, double fallback) {
    return optionalNumber(obj, key).value_or(fallback);
}
int64_t intOr(const Value& obj, const char* key, int64_t fallback) {
    return optionalInt(obj, key).value_or(fallback);
}
bool boolOr(const Value& obj, const char* key, bool fallback) {
    return optionalBool(obj, key).value_or(fallback);
}
std::string stringOr(const Value& obj, const char* key, const std::string& fallback) {
    return optionalString(obj, key).value_or(fallback);
}

// Searches depth first and builds the path on the way back up: the bad number itself yields an
// empty text, and each level puts its key or index in front. A NaN speed in the first segment
// grows from "" to "speed", "[0].speed" and "segments[0].speed". An empty result is therefore
// still a find: the value passed in is itself the bad number.
std::optional<std::string> nonFinitePath(const Value& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>()) ? std::nullopt : std::optional<std::string>("");
    auto join = [](const std::string& head, const std::string& inner) {
        // A dot goes only before a key; an index follows its array's name directly.
        return head + (inner.empty() || inner.front() == '[' ? "" : ".") + inner;
    };
    if (v.is_object()) {
        for (const auto& [key, item] : v.items())
            if (auto inner = nonFinitePath(item)) return join(key, *inner);
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
            if (auto inner = nonFinitePath(v[i])) return join("[" + std::to_string(i) + "]", *inner);
    }
    return std::nullopt;
}

std::string compact(const Value& v) {
    // Invalid UTF-8 in a string is written as the replacement character, where the library's
    // default would throw. An indent of -1 keeps everything on one line.
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string pretty(const Value& v) {
    return v.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kivo::Json
