#pragma once
// Odds read exactly, as whole ten-thousandths, by every piece that settles, sums or keeps a
// price: the settlement rules and the reader of the site's odds answer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vo28 {

// Odds text as a whole number of ten-thousandths (1.98 is 19800), read exactly (" 13.5 ",
// "800", "1.98e0"); more than four decimals round half away from zero. Nothing for blank or
// unreadable text and for odds of 9e11 or more (as ParseCents refuses amounts of 9e13 or more).
std::optional<std::int64_t> ParseOddsE4(std::string_view text);

}  // namespace vo28
