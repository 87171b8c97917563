#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kivo {

// A document that does not decode: bad syntax, a missing required key, a
// value of the wrong type or an unknown enumeration text.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict reading helpers over nlohmann::json. nlohmann's own get<double>()
// takes a bool and get<int>() truncates a float; these check types exactly.
namespace Json {

using Value = nlohmann::json;

Value parse(std::string_view text);  // throws JsonError

// Object and key checks. `where` names the record in error messages.
const Value& object(const Value& v, std::string_view where);
const Value& array(const Value& v, std::string_view where);

bool isNumber(const Value& v);  // integer or float, never a bool

double toNumber(const Value& v, std::string_view where);
int64_t toInt(const Value& v, std::string_view where);  // a float must be whole
bool toBool(const Value& v, std::string_view where);
std::string toString(const Value& v, std::string_view where);

// Required: a missing key, null or a wrong type throws.
double requireNumber(const Value& obj, const char* key);
int64_t requireInt(const Value& obj, const char* key);
bool requireBool(const Value& obj, const char* key);
std::string requireString(const Value& obj, const char* key);
const Value& requireArray(const Value& obj, const char* key);
const Value& requireObject(const Value& obj, const char* key);

// Optional: a missing key or null gives nothing; a wrong type throws.
const Value* find(const Value& obj, const char* key);
std::optional<double> optionalNumber(const Value& obj, const char* key);
std::optional<int64_t> optionalInt(const Value& obj, const char* key);
std::optional<bool> optionalBool(const Value& obj, const char* key);
std::optional<std::string> optionalString(const Value& obj, const char* key);

// With a fallback for a missing key or null; a wrong type throws.
double numberOr(const Value& obj, const char* key, double fallback);
int64_t intOr(const Value& obj, const char* key, int64_t fallback);
bool boolOr(const Value& obj, const char* key, bool fallback);
std::string stringOr(const Value& obj, const char* key, const std::string& fallback);

// Where the first number that is not finite sits ("segments[0].speed"), or
// nothing. Such numbers would be written as null and the document would no
// longer read back.
std::optional<std::string> nonFinitePath(const Value& v);

// Compact, keys sorted (nlohmann keeps objects sorted).
std::string compact(const Value& v);
// Pretty-printed with two-space indents, keys sorted.
std::string pretty(const Value& v);

}  // namespace Json
}  // namespace kivo
