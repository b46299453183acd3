#pragma once
// Issue numbers (期号). Sites write them with or without leading zeros and their length
// grows over time, so they are compared as numbers, never as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vo28::model {

// Trimmed; blank stays empty; otherwise only its ASCII digits without leading zeros,
// "0" when no digit is left (" 003494204 " gives "3494204").
std::string normalizeIssue(std::string_view issue);

// The normalised issue as a 64-bit number; nothing for a blank issue or one that does
// not fit in 64 bits.
std::optional<std::int64_t> issueNumber(std::string_view issue);

// Numeric order of two issues after normalising (-1, 0, 1); any length of digits.
// A blank issue sorts before every other.
int compareIssues(std::string_view a, std::string_view b);

// True when both normalise to the same non-blank number.
bool sameIssue(std::string_view a, std::string_view b);

// A bet environment counts as simulated when, trimmed and lower-cased, it is "sim",
// "模拟" or "模拟投注". Every check of a simulated account goes through this.
bool betEnvIsSim(std::string_view betEnv);

}  // namespace vo28::model
