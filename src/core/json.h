#pragma once
// The one way JSON text from outside (site and platform answers, stored answers and
// settings) is decoded. Walking, copying, printing and destroying a decoded value recurse
// once per level of nesting, so a hostile answer of a few kilobytes of brackets would exhaust
// the stack it runs on; text nested deeper than kMaxJSONDepth is refused before it is decoded.
// Answers are read on scheduler tasks, whose stacks are 512 KB: at 1000 levels the quota
// reader's walk took 246 KB of it in an optimised build and 649 KB under the address
// sanitizer, and a copy or comparison of such a value 1 MB unoptimised. No site answer nests
// more than about ten levels; 200 keeps a wide margin in every build.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vo28 {

inline constexpr int kMaxJSONDepth = 200;

// True when arrays and objects in `text` nest deeper than `limit` (brackets inside strings
// do not count).
bool JSONNestedTooDeep(std::string_view text, int limit = kMaxJSONDepth);

// Decodes `text` without throwing: a discarded value (is_discarded()) on a syntax error,
// trailing data or nesting deeper than kMaxJSONDepth.
template <class J = nlohmann::json>
J ParseJSONText(std::string_view text) {
  if (JSONNestedTooDeep(text)) return J(nlohmann::detail::value_t::discarded);
  return J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// Whether `text` is one JSON value within the nesting limit.
bool AcceptJSONText(std::string_view text);

}  // namespace vo28
