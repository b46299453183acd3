/*
 * Builds the main window's display texts and row tests. Previous-issue and countdown texts feed
 * the window title. The user-list filter and sort state becomes a description, header titles and
 * an ordering of row indexes. Result-row texts are tested for a win or a positive amount. Text
 * inputs are trimmed first, and numbers count only when the whole string parses.
 */
#include "ui/mainwindow/shell/ui_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/format.h"
#include "ui/account/vocabulary.h"

namespace vo28::ui::mainwindow {

namespace {

// Accepts an optional sign and at least one digit, nothing else; a leading '+' is dropped because
// from_chars rejects it, and values beyond long long fail through the error code.
bool readInt(std::string_view s, long long& v) {
  if (s.empty()) return false;
  std::string_view d = s;
  if (d[0] == '+' || d[0] == '-') d.remove_prefix(1);
  if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::string t(s[0] == '+' ? s.substr(1) : s);
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// from_chars reads "inf" and "nan" too, so isfinite turns those away; "1e3" reads as 1000.
bool readFloat(std::string_view s, double& v) {
  if (s.empty()) return false;
  std::string t(s);
  if (t[0] == '+') t.erase(0, 1);
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v);
}

// Builds digits in reverse: v % 10 is negative for negative v, so each digit takes its absolute
// value; -123 yields 3, 2, 1, then '-', reversed to "-123".
std::string int128Text(__int128 v) {
  const bool negative = v < 0;
  // Digits of the magnitude, taken from the negative side so the smallest value has one too.
  std::string digits;
  do {
    int d = static_cast<int>(v % 10);
    digits.push_back(static_cast<char>('0' + (d < 0 ? -d : d)));
    v /= 10;
  } while (v != 0);
  if (negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The search resumes at the erase position, so text brought together by an erase is checked again.
void replaceAll(std::string& s, std::string_view from) {
  for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p)) s.erase(p, from.size());
}

}  // namespace

// Splits on commas, trims and drops empty parts: "3, 5,,9" becomes "3 + 5 + 9 = 17". If any part
// is not an integer, the parts are joined by spaces with no sum.
std::string formatPreLotteryNumbers(std::string_view result) {
  auto t = TrimSpace(result);
  if (t.empty()) return "";
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto c = t.find(',', start);
    auto p = TrimSpace(t.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
    if (!p.empty()) parts.emplace_back(p);
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  if (parts.empty()) return "";
  // The parts come from the site's answer: each may be any 64-bit value, so the sum is kept
  // in 128 bits, where no number of such parts a draw can carry overflows.
  __int128 total = 0;
  bool allInt = true;
  for (const auto& p : parts) {
    long long v = 0;
    if (!readInt(p, v)) {
      allInt = false;
      break;
    }
    total += v;
  }
  return allInt ? fmt::format("{} = {}", fmt::join(parts, " + "), int128Text(total))
                : fmt::format("{}", fmt::join(parts, " "));
}

std::string formatPreIssueBlock(std::string_view pre_issue, std::string_view pre_result) {
  auto nums = formatPreLotteryNumbers(pre_result);
  auto issue = TrimSpace(pre_issue);
  if (!issue.empty() && !nums.empty()) return fmt::format("上期第{}期 {}", issue, nums);
  if (!issue.empty()) return fmt::format("上期第{}期", issue);
  if (!nums.empty()) return "上期 " + nums;
  return "上期 —";
}

// Negative seconds clamp to 0; 125 gives "02:05", and more than 99 minutes just widens the field,
// 6000 giving "100:00".
std::string formatInstallCountdown(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return fmt::format("{:02d}:{:02d}", seconds / 60, seconds % 60);
}

std::string baseWindowTitle(std::string_view configured_title, std::string_view build_stamp) {
  auto t = TrimSpace(configured_title);
  auto b = TrimSpace(build_stamp);
  return fmt::format("{} · v{}", t.empty() ? "VU28vadado" : t, b.empty() ? "dev" : b);
}

std::string formatMainWindowTitleWithInstall(std::string_view base_title, std::string_view lottery_type,
                                             const InstallTitle& in) {
  auto issue = TrimSpace(in.Issue);
  return fmt::format("{}    ·    {} {} 本期{}期 距封盘 {} 距开奖 {}", base_title, account::LotteryTypeLabel(lottery_type),
                     formatPreIssueBlock(in.PreIssue, in.PreResult), issue.empty() ? "—" : issue,
                     formatInstallCountdown(in.CloseSeconds), formatInstallCountdown(in.DrawSeconds));
}

std::string rawLotteryTypeOf(std::string_view label) {
  auto t = TrimSpace(label);
  return (t == "加拿大网盘" || t == "JND28WEB") ? "JND28WEB" : "JND282";
}

std::string describeUserListState(std::string_view sv, std::string_view rs, std::string_view ms) {
  sv = TrimSpace(sv);
  rs = TrimSpace(rs);
  ms = TrimSpace(ms);
  std::vector<std::string_view> parts;
  if (sv == "on") parts.push_back("状态:仅开启");
  if (sv == "off") parts.push_back("状态:仅关闭");
  if (rs == "asc") parts.push_back("比例:低→高");
  if (rs == "desc") parts.push_back("比例:高→低");
  if (ms == "follow_first") parts.push_back("方式:跟投在前");
  if (ms == "reverse_first") parts.push_back("方式:反投在前");
  if (parts.empty()) return "默认顺序";
  return fmt::format("{}", fmt::join(parts, " "));
}

UserListTitles userListHeaderTitles(std::string_view sv, std::string_view rs, std::string_view ms) {
  sv = TrimSpace(sv);
  rs = TrimSpace(rs);
  ms = TrimSpace(ms);
  UserListTitles t;
  t.mode = ms == "follow_first" ? "投注方式 ▲跟投" : ms == "reverse_first" ? "投注方式 ▲反投" : "投注方式";
  t.ratio = rs == "asc" ? "投注比例 ▲低→高" : rs == "desc" ? "投注比例 ▼高→低" : "投注比例";
  t.status = sv == "on" ? "状态 ●仅开启" : sv == "off" ? "状态 ●仅关闭" : "状态";
  return t;
}

// Drops one trailing '%' and the space around it: "12.5 %" gives 12.5, and unreadable text gives
// 0.
double parseRatioPercent(std::string_view text) {
  auto t = TrimSpace(text);
  if (!t.empty() && t.back() == '%') t.remove_suffix(1);
  t = TrimSpace(t);
  double v = 0;
  return readFloat(t, v) ? v : 0;
}

// Keeps indexes 0..n-1 whose status text matches the on/off filter, then stable-sorts by ratio and
// then by mode, so ties keep input order. Any nonempty rs other than "asc" sorts descending. Any
// nonempty ms other than "follow_first" puts rows without "跟投" first.
std::vector<int> userListOrder(int n, std::string_view sv, std::string_view rs, std::string_view ms,
                               const std::function<std::string(int)>& status_of,
                               const std::function<std::string(int)>& mode_of,
                               const std::function<double(int)>& ratio_of) {
  sv = TrimSpace(sv);
  rs = TrimSpace(rs);
  ms = TrimSpace(ms);
  std::vector<int> kept;
  for (int i = 0; i < n; ++i) {
    bool on = contains(status_of(i), "开启");
    if ((sv == "on" && !on) || (sv == "off" && on)) continue;
    kept.push_back(i);
  }
  if (!rs.empty() || !ms.empty()) {
    const bool asc = rs == "asc";
    const bool followFirst = ms == "follow_first";
    std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) {
      if (!rs.empty()) {
        double ra = ratio_of(a), rb = ratio_of(b);
        if (ra != rb) return asc ? ra < rb : ra > rb;
      }
      if (!ms.empty()) {
        bool fa = contains(mode_of(a), "跟投"), fb = contains(mode_of(b), "跟投");
        if (fa != fb) return followFirst ? fa : fb;
      }
      return false;
    });
  }
  return kept;
}

// "挂" without "中" is no win, nor is a row still waiting for the draw or settlement; otherwise any
// "中" counts.
bool rowHasWin(std::string_view text) {
  auto t = TrimSpace(text);
  if (t.empty()) return false;
  if (contains(t, "挂") && !contains(t, "中")) return false;
  if (contains(t, "待开奖") || contains(t, "待结算")) return false;
  return contains(t, "中");
}

bool rowIsPositive(std::string_view text) {
  std::string t(TrimSpace(text));
  if (t.empty()) return false;
  // A leading '-' survives the stripping, so "-¥5" reads as -5 and is not positive.
  for (auto s : {",", "¥", "￥", "+"}) replaceAll(t, s);
  double v = 0;
  return readFloat(TrimSpace(t), v) && v > 0;
}

}  // namespace vo28::ui::mainwindow
