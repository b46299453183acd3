#pragma once
// Money amounts as whole cents. Amounts are added, scaled, floored and compared in
// cents so that "100*1.1*3" or a scaled item never picks up binary rounding noise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vo28 {

using Cents = std::int64_t;

// Reads a decimal text ("12", " 5.0", "+5", "-0.5", "1e3", "12.345") into cents,
// rounding half away from zero at the third decimal. Surrounding white space is
// ignored. Anything else (blank, "abc", "1.2.3", NaN, amounts of 9e13 or more) gives nothing.
std::optional<Cents> ParseCents(std::string_view text);

// The nearest whole cent of a number (half away from zero); nothing for NaN,
// infinities and amounts of 9e13 or more.
std::optional<Cents> CentsFromDouble(double v);

// "%.2f" of the amount: "12.30", "-0.05", "0.00".
std::string FormatCents(Cents c);

// At most two decimals, trailing zeros and a trailing point removed: "12.3", "5", "0".
std::string FormatCentsTrim(Cents c);

// The amount as a number, for places that only display or hand it on.
double CentsToDouble(Cents c);

// floor(c * num / den) in cents without overflow (den > 0). Scaling an amount down to a
// limit floors, so the scaled total never exceeds the limit.
Cents ScaleCentsFloor(Cents c, std::int64_t num, std::int64_t den);

}  // namespace vo28
