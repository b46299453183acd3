/*
 * Text helpers for follow and reverse betting: number, ratio and local-time parsing, key code
 * recognition and sort keys, checks of whether an order is current, and two mappers from an
 * order's Chinese play type and subtype to a key code. The mappers normalise their texts with
 * normalizeCN and try ball-specific codes first. They refuse sum play types, and otherwise look up
 * fixed tables keyed "type|subtype"; the tg table accepts more type names than the mv one. The
 * ratio helpers accept an optional trailing "%" and fall back to 1 unless the text is a positive
 * finite number.
 */
#include "follow/helpers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "core/format.h"
#include "model/issue.h"

namespace vo28::follow {
namespace {

std::string upperTrim(std::string_view s) { return ToUpperASCII(TrimSpace(s)); }

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A whole number as a decimal text with an optional sign, nothing else.
std::optional<long long> parseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // One leading "+" is removed because from_chars does not take it, and a second "+" is refused,
  // so "++5" fails. A "-" is left for from_chars.
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text, overflow or an empty body all give no value.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A decimal number (as strtod reads a whole text); nothing when anything is left over.
std::optional<double> parseFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string t(s);
  char* end = nullptr;
  // strtod also reads leading blanks, hexadecimal forms and infinity. NaN is refused here, and
  // infinity is left to callers.
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || std::isnan(v)) return std::nullopt;
  return v;
}

// The ratio text without blanks and one trailing "%".
std::string_view ratioBody(std::string_view text) {
  std::string_view s = TrimSpace(text);
  // Only one "%" is removed, and trimming again lets "5 %" read as "5".
  if (!s.empty() && s.back() == '%') s.remove_suffix(1);
  return TrimSpace(s);
}

// Two decimals, then one trailing "0" and one trailing "." removed.
std::string trimOneZero(std::string s) {
  // On two-decimal text, "1.50" becomes "1.5", "2.00" becomes "2.0" and "1.25" is unchanged.
  if (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

}  // namespace

std::string normalizeCN(std::string_view s) {
  s = TrimSpace(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // The ideographic space is three bytes in UTF-8 and is dropped wherever it appears, as ASCII
    // blanks are. Other bytes are copied, so multi-byte characters pass through unchanged.
    if (s.substr(i, 3) == "\xE3\x80\x80") {  // U+3000
      i += 3;
      continue;
    }
    char c = s[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
    ++i;
  }
  return out;
}

bool isComboCode(std::string_view code) {
  std::string c = upperTrim(code);
  return c == "ZH7" || c == "ZH8" || c == "ZH9" || c == "ZH10";
}

std::optional<DigitCode> parseSingle13DigitCode(std::string_view code) {
  std::string c = upperTrim(code);
  // Needs B, a ball from 1 to 3, QH and at least one more character. The rest must be a whole
  // number from 0 to 9, so "B2QH07" and "B2QH+7" both read as digit 7.
  if (c.size() <= 4 || c[0] != 'B' || c[1] < '1' || c[1] > '3' || c.substr(2, 2) != "QH") return std::nullopt;
  auto d = parseInt(std::string_view(c).substr(4));
  if (!d || *d < 0 || *d > 9) return std::nullopt;
  return DigitCode{c[1] - '0', static_cast<int>(*d)};
}

std::optional<LMCode> parseSingle13LMCode(std::string_view code) {
  std::string c = upperTrim(code);
  if (c.size() <= 5 || c[0] != 'B' || c[1] < '1' || c[1] > '3') return std::nullopt;
  int ball = c[1] - '0';
  // DA is tried before D so that a big-side code is not read as side D. The code only has to start
  // with the prefix, so anything after it is ignored.
  for (const char* side : {"DA", "X", "D", "S"}) {
    if (startsWith(c, fmt::format("B{}LM_{}", ball, side))) return LMCode{ball, side};
  }
  return std::nullopt;
}

std::string tgBetItemSortKey(std::string_view code) {
  std::string c = upperTrim(code);
  const char* prefix = "90_";
  // The prefix groups codes: balls 1 to 3 first, then DX/DS, combinations, sums, JDX with BZ4,
  // then LHH, and everything else last. Within a group the upper-cased codes sort by bytes.
  if (startsWith(c, "B1")) {
    prefix = "10_";
  } else if (startsWith(c, "B2")) {
    prefix = "20_";
  } else if (startsWith(c, "B3")) {
    prefix = "30_";
  } else if (startsWith(c, "DX") || startsWith(c, "DS")) {
    prefix = "40_";
  } else if (startsWith(c, "ZH")) {
    prefix = "50_";
  } else if (startsWith(c, "HZ")) {
    prefix = "60_";
  } else if (startsWith(c, "JDX") || c == "BZ4") {
    prefix = "70_";
  } else if (startsWith(c, "LHH_")) {
    prefix = "80_";
  }
  return prefix + c;
}

double parseTGPercent(std::string_view text) {
  auto v = parseFloat(ratioBody(text));
  // Non-numbers, zero, negatives and infinity all become 1.
  if (!v || !(*v > 0) || std::isinf(*v)) return 1;
  return *v;
}

std::int64_t parseRatioMicros(std::string_view text) {
  double v = parseTGPercent(text);
  // The cap keeps v times 1e6 within the range of llround's long long.
  if (v > 1e12) v = 1e12;  // far beyond any sensible ratio; keeps the product in range
  auto m = std::llround(v * 1e6);
  // A ratio too small to round to one micro becomes 1, so a valid ratio never scales by zero;
  // "2.5%" gives 2,500,000.
  return m > 0 ? m : 1;
}

// 2.5 gives "2.5", and 3 gives "3.0", because only one zero is removed.
std::string formatPercentText(double ratio) { return trimOneZero(fmt::format("{:.2f}", ratio)); }

std::string normalizeBetRatioPercent(std::string_view text) {
  std::string_view body = ratioBody(text);
  auto v = parseFloat(body);
  // A valid ratio is returned as written, so "05" stays "05".
  if (!body.empty() && v && *v > 0 && !std::isinf(*v)) return std::string(body);
  return "1";
}

std::string formatBetRatioPercent(std::string_view text) {
  std::string_view body = ratioBody(text);
  // The body is only defaulted when blank and is not checked as a number, so "abc" gives "abc%".
  return (body.empty() ? std::string("1") : std::string(body)) + "%";
}

std::string formatBetAmountByRatio(Cents amount) {
  // Amounts under 100 cents give an empty text.
  if (amount < 100) return "";
  return trimOneZero(FormatCents(amount));
}

Cents scaleByRatio(Cents amount, std::int64_t ratio_micros) {
  // amount * ratio% = amount * micros / (100 * 1e6), rounded half away from zero.
  constexpr __int128 den = static_cast<__int128>(100) * 1'000'000;
  __int128 p = static_cast<__int128>(amount) * ratio_micros;
  bool neg = p < 0;
  if (neg) p = -p;
  // 1,000 cents at 2.5% (2,500,000 micros) gives p = 2,500,000,000; adding 50,000,000 and dividing
  // by 100,000,000 gives 25 cents.
  __int128 q = (p + den / 2) / den;
  // Results beyond int64 stop at INT64_MAX, or at −INT64_MAX for a negative product.
  if (q > static_cast<__int128>(INT64_MAX)) q = INT64_MAX;
  return static_cast<Cents>(neg ? -q : q);
}

std::optional<clock::Time> parseLocalDateTime(std::string_view text) {
  std::string_view s = TrimSpace(text);
  // YYYY-MM-DD HH:MM:SS, each field of its fixed width.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  // Digits only, so signs and blanks inside a field are refused.
  auto field = [&](std::size_t pos, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2), se = field(17, 2);
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  // These range checks are coarse: day 31 of a short month passes here and is caught after mktime.
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = *y - 1900;
  tm.tm_mon = *mo - 1;
  tm.tm_mday = *d;
  tm.tm_hour = *h;
  tm.tm_min = *mi;
  tm.tm_sec = *se;
  // A value of -1 lets mktime decide daylight saving for the local date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // mktime returns -1 on failure, but -1 is also the instant one second before the Unix epoch. It
  // is kept when the normalised date is the last day of 1969.
  if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) {
    return std::nullopt;
  }
  // mktime moves overflowing days into the next month, so a changed day or month shows that the
  // input date does not exist.
  if (tm.tm_mday != *d || tm.tm_mon != *mo - 1) return std::nullopt;  // 2026-02-31 and the like
  // A date a Time cannot hold ("0026-01-01") is no valid time.
  const auto at = clock::Time::FromUnix(static_cast<std::int64_t>(t));
  if (at.IsZero()) return std::nullopt;
  return at;
}

bool mvOrderIsCurrent(std::string_view order_issue, std::string_view site_issue, std::string_view created_at,
                      const clock::Time& now, std::chrono::seconds max_age) {
  std::string a = model::normalizeIssue(order_issue), b = model::normalizeIssue(site_issue);
  // Equal, non-empty normalised issues make the order current whatever its time.
  if (!a.empty() && !b.empty() && a == b) return true;
  auto t = parseLocalDateTime(created_at);
  if (!t) return false;
  // Two instants centuries apart differ by more nanoseconds than 64 bits hold.
  if (now.IsZero()) return false;
  constexpr __int128 kSecond = 1'000'000'000;
  const __int128 age = static_cast<__int128>(now.UnixNano()) - t->UnixNano();
  // Orders stamped more than two minutes in the future are not current. Within that slack, or up
  // to max_age old, they are.
  if (age < -120 * kSecond) return false;
  return age <= static_cast<__int128>(max_age.count()) * kSecond;
}

std::string mvMaxIssue(std::string_view a, std::string_view b) {
  std::string x(TrimSpace(a)), y(TrimSpace(b));
  if (x.empty()) return y;
  if (y.empty()) return x;
  // Both must read as numbers: digits only after the sign-less normalisation.
  auto digitsOnly = [](const std::string& s) {
    for (char c : s) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  // Two all-digit issues are compared with compareIssues; otherwise by bytes, where "9" beats
  // "10". On a tie, x is returned.
  if (digitsOnly(x) && digitsOnly(y)) return model::compareIssues(y, x) > 0 ? y : x;
  return y > x ? y : x;
}

bool tgOrderBelongsToIssue(std::string_view order_issue, std::string_view tg_issue, std::string_view site_issue,
                           std::string_view created_at, std::chrono::seconds max_age, const clock::Time& now) {
  // Without a tg issue the order is judged by site issue and age. With one, only an exact
  // normalised issue match counts.
  if (TrimSpace(tg_issue).empty()) return mvOrderIsCurrent(order_issue, site_issue, created_at, now, max_age);
  return model::normalizeIssue(order_issue) == model::normalizeIssue(tg_issue);
}

bool isSumPlayType(std::string_view play_type) {
  std::string p = normalizeCN(play_type);
  if (p.empty()) return false;
  // The plain types 和值 and 数字, and any type containing 总和 or 和值, are sum play types.
  return p == "和值" || p == "数字" || contains(p, "总和") || contains(p, "和值");
}

std::string tgSSCCodeFromSubtype(std::string_view subtype) {
  std::size_t slash = subtype.find('/');
  // Exactly one "/" must separate ball and pick: "2/7" gives B2QH7, and "1/大" gives B1LM_DA.
  if (slash == std::string_view::npos || subtype.find('/', slash + 1) != std::string_view::npos) return "";
  auto ball = parseInt(TrimSpace(subtype.substr(0, slash)));
  if (!ball || *ball < 1 || *ball > 3) return "";
  std::string_view pick = TrimSpace(subtype.substr(slash + 1));
  // A numeric pick outside 0 to 9 gives "" and is not tried as a side.
  if (auto d = parseInt(pick)) {
    if (*d >= 0 && *d <= 9) return fmt::format("B{}QH{}", *ball, *d);
    return "";
  }
  if (pick == "大") return fmt::format("B{}LM_DA", *ball);
  if (pick == "小") return fmt::format("B{}LM_X", *ball);
  if (pick == "单") return fmt::format("B{}LM_D", *ball);
  if (pick == "双") return fmt::format("B{}LM_S", *ball);
  return "";
}

namespace {

using CodeTable = std::map<std::string, std::string, std::less<>>;

void addRows(CodeTable& t, std::initializer_list<const char*> types, std::initializer_list<std::pair<const char*, const char*>> rows) {
  for (const char* ty : types) {
    // emplace keeps the first row for a key, so a type and subtype pair listed twice keeps its
    // earlier code.
    for (auto [sub, code] : rows) t.emplace(std::string(ty) + "|" + sub, code);
  }
}

const CodeTable& tgTable() {
  // Built on first use and shared by every later lookup.
  static const CodeTable t = [] {
    CodeTable m;
    addRows(m, {"两面", "双面", "大小单双"}, {{"大", "DX1"}, {"小", "DX2"}, {"单", "DS3"}, {"双", "DS4"}});
    addRows(m, {"合数", "合单双", "合单合双"}, {{"合单", "DS3"}, {"合双", "DS4"}});
    // 极大小 and 极大极小 appear in both this row and the next, so under those types either subtype
    // resolves.
    addRows(m, {"极大", "极大小", "极大极小"}, {{"极大", "JDX5"}});
    addRows(m, {"极小", "极大小", "极大极小"}, {{"极小", "JDX6"}});
    addRows(m, {"组合"}, {{"大单", "ZH7"}, {"大双", "ZH8"}, {"小单", "ZH9"}, {"小双", "ZH10"}});
    addRows(m, {"组合", "豹子", "顺子", "特殊"}, {{"豹子", "BZ4"}});
    addRows(m, {"波色", "色波"}, {{"红波", "SB1"}, {"蓝波", "SB2"}, {"绿波", "SB3"}});
    addRows(m, {"龙虎", "龙虎和", "龙虎合"}, {{"龙", "LHH_L"}, {"虎", "LHH_H"}, {"和", "LHH_HE"}});
    return m;
  }();
  return t;
}

const CodeTable& mvTable() {
  static const CodeTable t = [] {
    CodeTable m;
    addRows(m, {"两面", "双面", "大小单双"}, {{"大", "DX1"}, {"小", "DX2"}, {"单", "DS3"}, {"双", "DS4"}});
    addRows(m, {"合数", "合单合双"}, {{"合单", "DS3"}, {"合双", "DS4"}});
    addRows(m, {"极大极小"}, {{"极大", "JDX5"}, {"极小", "JDX6"}});
    addRows(m, {"组合"}, {{"大单", "ZH7"}, {"大双", "ZH8"}, {"小单", "ZH9"}, {"小双", "ZH10"}});
    addRows(m, {"波色"}, {{"红波", "SB1"}, {"蓝波", "SB2"}, {"绿波", "SB3"}});
    addRows(m, {"特殊", "顺子"}, {{"豹子", "BZ4"}});
    addRows(m, {"龙虎"}, {{"龙", "LHH_L"}, {"虎", "LHH_H"}, {"和", "LHH_HE"}});
    return m;
  }();
  return t;
}

std::string lookup(const CodeTable& t, const std::string& type, const std::string& sub) {
  auto it = t.find(type + "|" + sub);
  return it == t.end() ? std::string() : it->second;
}

}  // namespace

std::string tgCodeByTypeAndSubtype(std::string_view game_type, std::string_view play_type,
                                   std::string_view play_subtype, std::string_view play_path) {
  std::string gt = normalizeCN(game_type), pt = normalizeCN(play_type), sub = normalizeCN(play_subtype);
  // SSC orders first try the ball/pick subtype form; when that gives nothing, they fall through to
  // the path and table checks.
  if (gt == "时时彩" || contains(play_path, "ssc_")) {
    if (auto c = tgSSCCodeFromSubtype(sub); !c.empty()) return c;
  }
  std::string path = ToLowerASCII(TrimSpace(play_path));
  // Dragon-tiger paths, matched on the lower-cased path, take precedence over the table.
  if (contains(path, "longhu_he/dragon")) return "LHH_L";
  if (contains(path, "longhu_he/tiger")) return "LHH_H";
  if (contains(path, "longhu_he/tie")) return "LHH_HE";
  // Sum play types never map to a code.
  if (isSumPlayType(pt)) return "";
  // The key is the normalised play type and subtype; game type only chose the SSC branch.
  return lookup(tgTable(), pt, sub);
}

// Game type and path are ignored, and the play type alone chooses between ball codes and the
// table.
std::string mvCodeByTypeAndSubtype(std::string_view, std::string_view play_type, std::string_view play_subtype,
                                   std::string_view) {
  std::string pt = normalizeCN(play_type), sub = normalizeCN(play_subtype);
  // Ball play types map the subtype directly: "第二球" with "3" gives B2QH3, and with "单" gives
  // B2LM_D.
  int ball = pt == "第一球" ? 1 : pt == "第二球" ? 2 : pt == "第三球" ? 3 : 0;
  if (ball) {
    if (auto d = parseInt(sub)) {
      if (*d >= 0 && *d <= 9) return fmt::format("B{}QH{}", ball, *d);
      return "";
    }
    if (sub == "大") return fmt::format("B{}LM_DA", ball);
    if (sub == "小") return fmt::format("B{}LM_X", ball);
    if (sub == "单") return fmt::format("B{}LM_D", ball);
    if (sub == "双") return fmt::format("B{}LM_S", ball);
    return "";
  }
  if (isSumPlayType(pt)) return "";
  return lookup(mvTable(), pt, sub);
}

}  // namespace vo28::follow
