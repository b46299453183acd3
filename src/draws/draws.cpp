/*
 * Draw-result helpers for the request headers of a site, the fetch, the database and the table.
 * siteBaseOf reduces an address to scheme and authority, and drawRequestOptions builds headers
 * from that and the account. fetchLotteryRowsWithPrevDayFallback asks for a day and retries the
 * day before, whose date previousDay computes, when the first day parses to no rows.
 * toRepoLotteryDraws turns the rows into stored draws, and lotteryRowsForTable reads them back,
 * preferring them to the site's rows. lotteryRowsSig sums up a row list by its count and issues.
 */
#include "draws/draws.h"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "api/http_types.h"
#include "api/member_queries.h"
#include "core/format.h"

namespace vo28::draws {

// Works on the trimmed text. The scheme is everything before the first "://". The authority runs
// up to the first "/", "?" or "#" and loses any user info up to its last "@". So a host with a
// port stays host:port, and path, query and fragment are dropped.
std::optional<SiteBase> siteBaseOf(std::string_view url) {
  std::string u(TrimSpace(url));
  auto sep = u.find("://");
  // With no "://", or nothing before it, there is no base. The full api::ParseURL check must also
  // pass before the text is split by hand.
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  if (!api::ParseURL(u).ok()) return std::nullopt;
  std::string scheme = u.substr(0, sep);
  std::string rest = u.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  // An authority that is empty or starts with ":" has a port but no host, so no base is built.
  if (authority.empty() || authority[0] == ':') return std::nullopt;
  SiteBase b;
  b.Base = scheme + "://" + authority;
  b.Referer = b.Base + "/";
  b.Origin = b.Base;
  return b;
}

// The cookie header comes from the account's Token and CFBM values, the user agent is the default
// one, and referer and origin come from the base.
api::RequestOptions drawRequestOptions(const model::Account& a, const SiteBase& b) {
  return api::RequestOptions{api::CookieHeader(a.Token, a.CFBM), std::string(api::defaultUserAgent), b.Referer,
                             b.Origin};
}

// Rows whose trimmed issue is empty or the placeholder "--" are skipped. The other text fields are
// trimmed and the status is copied unchanged.
std::vector<repo::LotteryDraw> toRepoLotteryDraws(const std::vector<Row>& rows) {
  std::vector<repo::LotteryDraw> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    std::string issue(TrimSpace(r.Issue));
    if (issue.empty() || issue == "--") continue;
    out.push_back({issue, std::string(TrimSpace(r.DBDrawTime)), std::string(TrimSpace(r.DBOpenResult)),
                   std::string(TrimSpace(r.DBDayweek)), r.DBStatus});
  }
  return out;
}

std::string lotteryRowsSig(const std::vector<Row>& rows) {
  // Only issue texts go into the signature. Two lists with the same count and the same first 80
  // issues match even when draw times or results differ; rows with issues 101 and 102 give
  // "2:101.102.".
  if (rows.empty()) return "0:";
  std::string s = std::to_string(rows.size()) + ":";
  for (size_t i = 0; i < rows.size() && i < 80; ++i) {
    s += rows[i].Issue;
    s += '.';
  }
  return s;
}

std::string previousDay(std::string_view date) {
  std::string d(TrimSpace(date));
  int y = 0;
  unsigned m = 0, dd = 0;
  char tail = 0;
  // The text must be exactly ten characters and scan to exactly three fields. When digits are left
  // after a short month or day, %c matches them and the count of 4 is refused.
  if (d.size() != 10 || std::sscanf(d.c_str(), "%4d-%2u-%2u%c", &y, &m, &dd, &tail) != 3) return {};
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(dd)};
  // A month above 12, or a day the month lacks such as a thirtieth of February, fails ok() and
  // gives an empty result.
  if (!ymd.ok()) return {};
  // Going through sys_days lets the calendar carry month and year boundaries, so the first of a
  // month becomes the last day of the month before, leap days included.
  std::chrono::year_month_day prev{std::chrono::sys_days(ymd) - std::chrono::days(1)};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(prev.year()), static_cast<unsigned>(prev.month()),
                     static_cast<unsigned>(prev.day()));
}

Result<Fetched> fetchLotteryRowsWithPrevDayFallback(const api::Client& c, const Context& ctx, std::string_view base,
                                                    std::string_view type, std::string_view date,
                                                    const api::RequestOptions& opts, Host& host) {
  Fetched out;
  out.date = std::string(date);
  auto res = api::LotteryResult(c, ctx, base, type, date, opts);
  // A failed request returns its error at once, with no fallback.
  if (!res.ok()) return res.err;
  auto parsed = siterows::lotteryresult::ParseRowsFromJSON(res.value.body);
  // The requested day wins whenever it parses to at least one row, and out.date stays that day.
  if (parsed.ok() && !parsed.value.empty()) {
    out.rows = std::move(parsed.value);
    return out;
  }
  // An empty or unparsable answer tries the day before, if the date is a valid YYYY-MM-DD. A
  // failed fallback request or parse is ignored here.
  std::string prev = previousDay(date);
  if (!prev.empty()) {
    auto p = api::LotteryResult(c, ctx, base, type, prev, opts);
    if (p.ok()) {
      auto rows = siterows::lotteryresult::ParseRowsFromJSON(p.value.body);
      if (rows.ok() && !rows.value.empty()) {
        host.LogLine(fmt::format("LotteryResult回退: date={} 无记录，已改查前一天 {}，rows={}", date, prev,
                                 rows.value.size()));
        out.rows = std::move(rows.value);
        // The result then carries the previous day, so callers store and look up the rows under
        // the day they belong to.
        out.date = prev;
        return out;
      }
    }
  }
  // With no usable fallback, a parse error of the first day is returned. If that day parsed to
  // zero rows, the result is an empty row list for the requested day.
  if (!parsed.ok()) return parsed.err;
  return out;
}

Result<std::vector<Row>> loadLotteryRowsFromDB(repo::LotteryDrawRepository& draws, const Context& ctx,
                                               std::int64_t account, std::string_view type, std::string_view date) {
  auto list = draws.ListByAccountDate(ctx, account, type, date);
  if (!list.ok()) return list.err;
  std::vector<Row> rows;
  rows.reserve(list.value.size());
  for (const auto& d : list.value) {
    // Stored draws that RowFromPersisted cannot turn into a row are dropped without a log line, so
    // there can be fewer rows than draws.
    if (auto r = siterows::lotteryresult::RowFromPersisted(d.Issue, d.DrawTime, d.OpenResult, d.Dayweek)) {
      rows.push_back(std::move(*r));
    }
  }
  return rows;
}

std::vector<Row> lotteryRowsForTable(repo::LotteryDrawRepository& draws, const Context& ctx, std::int64_t account,
                                     std::string_view type, std::string_view date, const std::vector<Row>& site,
                                     Host& host) {
  auto stored = loadLotteryRowsFromDB(draws, ctx, account, type, date);
  // A database error is logged and the site rows are used instead, so a read failure does not
  // empty the table.
  if (!stored.ok()) {
    host.LogLine(fmt::format("开奖读库: {}", stored.err.message()));
    return site;
  }
  // No stored rows with a non-empty site answer also falls back to the site. When both are empty,
  // the empty stored list is returned.
  if (stored.value.empty() && !site.empty()) {
    host.LogLine(fmt::format("开奖读库为0条，使用接口 {} 条", site.size()));
    return site;
  }
  return std::move(stored.value);
}

}  // namespace vo28::draws
