/*
 * Translates the member site's bet key codes into Chinese names for the operator, builds the fixed
 * orders of the main and single13 planes once as function-local statics, and tells which plane a
 * code belongs to. PlaceBetKeyCodeCN and KeyCodePlane trim and upper-case the code first, so " hz5
 * " and "HZ5" are treated alike.
 */
#include "api/keycodes.h"

#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "core/format.h"

namespace vo28::api {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A decimal integer with an optional sign (leading zeros allowed).
bool parseDecimal(std::string_view s, long long& out) {
  // std::from_chars rejects a leading '+', so one is removed here. A second sign after it is
  // refused, or "+-5" would parse as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return false;
  }
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Requiring the whole text to be consumed rejects trailing characters such as "12a". A value out
  // of the long long range fails through ec.
  return ec == std::errc() && end == s.data() + s.size();
}

constexpr std::pair<std::string_view, std::string_view> kFixedNames[] = {
    {"DX1", "大"},    {"DX2", "小"},    {"DS3", "单"},     {"DS4", "双"},    {"JDX5", "极大"},  {"JDX6", "极小"},
    {"ZH7", "大单"},  {"ZH8", "大双"},  {"ZH9", "小单"},   {"ZH10", "小双"}, {"SB1", "红波"},   {"SB2", "蓝波"},
    {"SB3", "绿波"},  {"BZ4", "豹子"},  {"LHH_L", "龙"},   {"LHH_H", "虎"},  {"LHH_HE", "和"},
};

}  // namespace

std::string PlaceBetKeyCodeCN(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  if (startsWith(c, "HZ")) {
    long long n = 0;
    // The site numbers the sums from 1 and the names from 0: "HZ1" gives 和值0 and "HZ28" gives
    // 和值27. "HZ0" or "HZ29" fall through and are returned as the code.
    if (parseDecimal(std::string_view(c).substr(2), n) && n >= 1 && n <= 28) return fmt::format("和值{}", n - 1);
  }
  for (const auto& [k, name] : kFixedNames) {
    if (c == k) return std::string(name);
  }
  for (std::string_view prefix : {"B1QH", "B2QH", "B3QH"}) {
    // Whatever follows the prefix is returned, so "B2QH7" shows as "7".
    if (startsWith(c, prefix)) return c.substr(prefix.size());
  }
  if (endsWith(c, "LM_DA")) return "大";
  if (endsWith(c, "LM_X")) return "小";
  if (endsWith(c, "LM_D")) return "单";
  if (endsWith(c, "LM_S")) return "双";
  return c;
}

const std::vector<std::string>& placeBetKeyCodeOrder() {
  static const std::vector<std::string> order = [] {
    std::vector<std::string> v;
    // 28 sum codes plus 14 fixed ones.
    v.reserve(42);
    for (int n = 1; n <= 28; ++n) v.push_back(fmt::format("HZ{}", n));
    for (const char* c : {"DX1", "DX2", "DS3", "DS4", "JDX5", "JDX6", "ZH7", "ZH9", "ZH8", "ZH10", "SB1", "SB3",
                          "SB2", "BZ4"}) {
      v.emplace_back(c);
    }
    return v;
  }();
  return order;
}

const std::vector<std::string>& single13CodeOrder() {
  static const std::vector<std::string> order = [] {
    std::vector<std::string> v = {"LHH_L", "LHH_H", "LHH_HE"};
    for (int ball = 1; ball <= 3; ++ball) {
      for (int d = 0; d <= 9; ++d) v.push_back(fmt::format("B{}QH{}", ball, d));
      for (const char* side : {"DA", "X", "D", "S"}) v.push_back(fmt::format("B{}LM_{}", ball, side));
    }
    return v;
  }();
  return order;
}

std::string_view KeyCodePlane(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  // This is a prefix test, so any code beginning with B1, B2 or B3 counts, such as "B3LM_S".
  if (startsWith(c, "B1") || startsWith(c, "B2") || startsWith(c, "B3") || c == "LHH_L" || c == "LHH_H" ||
      c == "LHH_HE") {
    return kPlaneSingle13;
  }
  return kPlaneMain;
}

}  // namespace vo28::api
