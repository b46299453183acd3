#pragma once
// Reading the query part of a URL into decoded pairs (the inverse of EncodeForm).

#include <map>
#include <string>
#include <string_view>

namespace vo28::api {

// Decoded pairs of a query text (without "?"); "+" reads as a blank. Pairs with a broken
// escape or a semicolon are skipped.
std::multimap<std::string, std::string> ParseQueryValues(std::string_view query);

// The query of `url` (the text after the first "?", up to a "#").
std::string_view QueryOf(std::string_view url);
// `url` without its query and fragment.
std::string_view WithoutQuery(std::string_view url);

}  // namespace vo28::api
