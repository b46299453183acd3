/*
 * Decodes a URL query into key/value pairs and splits a URL into its query and the rest.
 * ParseQueryValues cuts the text at each "&" and passes both halves of each pair through unescape.
 * QueryOf and WithoutQuery only slice their input and allocate nothing.
 */
#include "api/query_values.h"

namespace vo28::api {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "+" into a blank and "%XY" into one byte; returns false on a "%" not followed by two hex
// digits, as in "a%4" or "%zz". Because "+" is handled first, "%2B" still decodes to "+".
bool unescape(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

std::multimap<std::string, std::string> ParseQueryValues(std::string_view query) {
  std::multimap<std::string, std::string> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pairs from "&&" or a trailing "&" are dropped. For example, "a=1&b&c=%zz&a=2" gives
    // a→1, a→2 and b→"": a pair without "=" gets an empty value.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto eq = pair.find('=');
    std::string k, v;
    if (!unescape(pair.substr(0, eq), k)) continue;
    if (eq != std::string_view::npos && !unescape(pair.substr(eq + 1), v)) continue;
    out.emplace(std::move(k), std::move(v));
  }
  return out;
}

std::string_view QueryOf(std::string_view url) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = url.substr(q + 1);
  if (auto h = query.find('#'); h != std::string_view::npos) query = query.substr(0, h);
  return query;
}

std::string_view WithoutQuery(std::string_view url) {
  auto cut = url.find_first_of("?#");
  return cut == std::string_view::npos ? url : url.substr(0, cut);
}

}  // namespace vo28::api
