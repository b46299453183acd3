#pragma once
// Untyped reading of the member site's JSON answers.
//
// The site's answers vary in shape and in the types of their values (a number may come as
// 3, 3.0 or "3"), so the parsers read the generic JSON form and pick fields through the
// helpers here. Nothing in this module knows about draws, bets or reports.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"

#include "core/error.h"

namespace vo28::siterows::answerparse {

using Json = nlohmann::json;
// A list of ordered key names, tried in turn.
using Names = std::span<const std::string_view>;

// Deeper nesting is refused when parsing: no site answer comes close, and the recursive
// renderers (compact text of a nested value) must not run out of stack.
inline constexpr int kMaxNesting = kMaxJSONDepth;

// Trims white space from both ends and then, when `dropBOM`, one leading UTF-8
// byte-order mark (EF BB BF).
std::string_view TrimBody(std::string_view body, bool dropBOM);

// Reads a JSON text. Invalid UTF-8 inside the text is read as U+FFFD (the site sometimes
// sends stray bytes in names); the error carries the reader's message.
Result<Json> ParseJSON(std::string_view text);

// "解析 JSON: <reader's message>" wrapping `cause`.
Error JSONError(const Error& cause);
// The reader's message for a value of the wrong kind ("JSON 值是数组，不是对象").
Error KindError(const Json& got, std::string_view want);
// "对象", "数组", "文本", ... for messages.
std::string_view KindName(const Json& v);

// The value under the exact key `key` of an object, or nullptr (also when `obj` is no object).
const Json* Find(const Json& obj, std::string_view key);

// A number in its plain decimal form: integers exactly, other numbers with the shortest
// digits that read back to the same double, never with an exponent (3.0 -> "3", 1.5 -> "1.5").
std::string PlainNumber(const Json& number);

// A decimal integer: an optional sign and at least one digit, nothing else, within 64 bits.
std::optional<std::int64_t> ParseDecimalInt(std::string_view s);

// A value as an integer, or none: a trimmed text that is an optional sign and decimal
// digits (within 64 bits), or a number truncated toward zero (within 64 bits).
std::optional<std::int64_t> IntFromAny(const Json* v);
// The same with 0 for anything that gives no integer.
std::int64_t IntFromJSON(const Json* v);

// A value as text: null or missing -> "", a number -> its plain form, true -> "1",
// false -> "0", a text -> trimmed, an object or array -> its compact JSON rendering.
std::string Stringify(const Json* v);

// The text under the first of `names` (compared without regard to ASCII letter case) that
// the object has, even when that text is blank; "" when none is present. When an object
// holds two keys that differ only in case, the one spelled exactly like the name wins,
// else the first in byte order.
std::string PickField(const Json& obj, Names names);

// The first usable text under the exact keys `keys`: a non-blank text (trimmed) or a
// number (plain form); blank texts and other values are passed over. "" when none.
std::string CoalesceString(const Json& obj, Names keys);

// Lists of objects. `nullElementsAsEmpty`: a null element reads as an empty object
// (otherwise only objects qualify). Returns none when `v` is no such list; a null `v`
// reads as an empty list when `nullAsEmptyList`.
struct ListRules {
  bool nullAsEmptyList = false;
  bool nullElementsAsEmpty = false;
};
std::optional<std::vector<const Json*>> ObjectList(const Json& v, ListRules rules);

// The shared empty object that null elements stand for.
const Json& EmptyObject();

}  // namespace vo28::siterows::answerparse
