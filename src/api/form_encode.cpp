/*
 * Percent-encodes form pairs. formEscape works byte by byte, so each byte of a multi-byte UTF-8
 * character becomes its own %XX, and encodeForm sorts its own copy of the pairs before joining
 * them.
 */
#include "api/form_encode.h"

#include <algorithm>

namespace vo28::api {

std::string formEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string encodeForm(FormValues values) {
  // Equal keys keep their given order, so ("b","1"),("a","x y"),("b","0") gives "a=x+y&b=1&b=0",
  // and no pairs give "".
  std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out.push_back('&');
    out += formEscape(k);
    out.push_back('=');
    out += formEscape(v);
  }
  return out;
}

}  // namespace vo28::api
