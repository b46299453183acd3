#pragma once
// Text forms the system prints: %v of numbers, %q quoting, durations, byte-safe cuts.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vo28 {

// A floating-point number in its shortest decimal form, as %v prints it
// ("1.25", "3", "1e+06", "1.5e-05").
std::string FormatFloatV(double v);

// A text in double quotes with special characters escaped, as %q prints it.
std::string Quote(std::string_view s);

// A duration with unit letters: "1.25s", "2m3.5s", "850ms", "1h0m0s", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// The longest prefix of `s` of at most `max_bytes` bytes that does not end inside
// a UTF-8 character.
std::string_view CutUTF8(std::string_view s, std::size_t max_bytes);

// Trims ASCII white space (space, tab, CR, LF, VT, FF) from both ends.
std::string_view TrimSpace(std::string_view s);
std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace vo28
