#pragma once
// Untyped reading of the member site's JSON answers. The site is loose about types (a
// number one day, the same number as text the next), so the answer readers decode into an
// untyped value and take what they need with these helpers. Numbers are read as doubles,
// the way the site's own JavaScript sees them.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace vo28::api {

using Json = nlohmann::json;
// Decoding that keeps the members in the order of the text (for record-style reads, where
// the last of two keys matching the same field wins).
using OrderedJson = nlohmann::ordered_json;

// Answers nested deeper than kMaxJSONDepth are refused before they are decoded (core/json.h).
using vo28::kMaxJSONDepth;
inline bool jsonNestedTooDeep(std::string_view body, int limit = kMaxJSONDepth) { return JSONNestedTooDeep(body, limit); }
inline constexpr std::string_view kJSONTooDeep = "json: exceeded max depth";

// Parses `body` as JSON; nullopt on a syntax error (the error text goes to `err` when given).
std::optional<Json> parseJsonLoose(std::string_view body, std::string* err = nullptr);

// A double in its shortest decimal form without exponent ("1.98", "2", "0.0001", "1000000").
std::string formatNumberPlain(double v);

// Odds text of a value: a number in its plain shortest form, a non-blank text trimmed.
std::optional<std::string> anyToOddsString(const Json& v);
// The first of `keys` present in `obj` holding a number (its plain form) or a non-blank text
// (trimmed); empty when none does.
std::string firstStringByKeys(const Json& obj, std::initializer_list<std::string_view> keys);
// A flag read from a loose value; nullopt when the value is not recognised.
std::optional<bool> boolFromAny(const Json& v);
// An integer from a loose value: numbers truncated toward zero, decimal texts, else 0.
std::int64_t intFromAny(const Json& v);
// An integer from a current-issue field: like intFromAny, but a text must be a whole
// decimal number (optional sign) once trimmed; null and other kinds give 0.
std::int64_t intFromJSON(const Json& v);

// A double truncated toward zero and clamped to the int64 range (NaN gives 0).
std::int64_t truncToInt64(double d);

}  // namespace vo28::api
