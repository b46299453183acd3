/*
 * Turns the stored day cut and reset points into the UTC text at which the statistics window
 * starts, using small parsers for "H:M" and for UTC text. statsWindowStart reads both settings
 * through StatsWindow and passes them to statsWindowStartAt. That function does the arithmetic on
 * Unix seconds and formats the result with utcText.
 */
#include "records/stats_window.h"

#include <fmt/format.h>

#include <chrono>

#include "betting/rules.h"
#include "core/format.h"
#include "repo/app_setting.h"

namespace vo28::records {
namespace {

std::optional<int> wholeNumber(std::string_view s) {
  s = TrimSpace(s);
  // At most nine digits, so the value always fits an int; signs, inner spaces and empty text give
  // nothing.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement is never scanned again.
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
    s.replace(p, from.size(), to);
  }
  return s;
}

}  // namespace

std::optional<std::pair<int, int>> parseHHMM(std::string_view text) {
  std::string_view t = TrimSpace(text);
  auto colon = t.find(':');
  // Exactly one colon is required: "7:5" gives (7, 5), while "7:5:0" and "75" give nothing.
  if (colon == std::string_view::npos || t.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  auto h = wholeNumber(t.substr(0, colon));
  auto m = wholeNumber(t.substr(colon + 1));
  if (!h || !m) return std::nullopt;
  return std::pair{*h, *m};
}

std::string normalizeHHMM(std::string_view text) {
  // The full-width colon is turned into ":" before parsing.
  std::string t = replaceAll(std::string(TrimSpace(text)), "：", ":");
  auto hm = parseHHMM(t);
  if (!hm || hm->first > 23 || hm->second > 59) return {};
  return fmt::format("{:02d}:{:02d}", hm->first, hm->second);
}

std::string utcText(std::int64_t unixSec) {
  using namespace std::chrono;
  sys_seconds tp{seconds(unixSec)};
  // floor rounds toward the past, so times before the epoch still land on the right day.
  auto day = floor<days>(tp);
  year_month_day ymd{day};
  hh_mm_ss hms{tp - day};
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", int(ymd.year()), unsigned(ymd.month()),
                     unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::optional<std::int64_t> parseUTCText(std::string_view text) {
  text = TrimSpace(text);
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  auto num = [&](std::size_t at, std::size_t n) { return wholeNumber(text.substr(at, n)); };
  auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
  // Rejects dates that do not exist, such as a 31st in a 30-day month.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd).time_since_epoch().count() * 86400LL + *h * 3600LL + *mi * 60LL + *s;
}

std::string statsWindowStartAt(std::int64_t nowUnix, std::string_view dayCut, std::optional<std::int64_t> resetUnix) {
  int cutMin = 7 * 60;
  if (auto hm = parseHHMM(dayCut)) cutMin = hm->first * 60 + hm->second;
  constexpr std::int64_t kOffset = 8 * 3600;
  const std::int64_t wall = nowUnix + kOffset;
  // Division rounding toward minus infinity, so an instant before the epoch still finds its own
  // midnight.
  auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  std::int64_t midnight = floorDiv(wall, 86400) * 86400;
  std::int64_t cut = midnight + cutMin * 60LL;
  // Before today's cut the window belongs to yesterday. At Beijing 06:30 with a 07:00 cut, wall is
  // midnight+23400, below midnight+25200, so the cut moves back 86400 seconds.
  if (wall < cut) cut -= 86400;
  std::int64_t start = cut - kOffset;
  // A reset counts only when strictly later than the cut, so an old reset never widens the window.
  if (resetUnix && *resetUnix > start) start = *resetUnix;
  return utcText(start);
}

std::string StatsWindow::statsDayCutHHMM(const Context& ctx) {
  if (!settings_) return std::string(kDefaultDayCut);
  auto v = settings_->Get(ctx, kStatsDayCutKey);
  if (!v.ok()) return std::string(kDefaultDayCut);
  auto n = normalizeHHMM(v.value);
  return n.empty() ? std::string(kDefaultDayCut) : n;
}

std::optional<std::int64_t> StatsWindow::statsResetAt(const Context& ctx, std::string_view env) {
  if (!settings_) return std::nullopt;
  auto v = settings_->Get(ctx, env == "sim" ? kStatsResetSimKey : kStatsResetRealKey);
  if (!v.ok()) return std::nullopt;
  return parseUTCText(v.value);
}

std::string StatsWindow::statsWindowStart(const Context& ctx, std::int64_t nowUnix, std::string_view env) {
  return statsWindowStartAt(nowUnix, statsDayCutHHMM(ctx), statsResetAt(ctx, env));
}

}  // namespace vo28::records
