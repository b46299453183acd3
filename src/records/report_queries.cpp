/*
 * Holds the date arithmetic of the report filters, the three site queries behind the report pages
 * and the paging state of the two bet lists. Each query first prepares the account (URL, site
 * base, cookie, request options) and stops with a message box when anything is missing. It then
 * sends the request, logs request and answer, rejects an HTML answer and parses the JSON. Any
 * failure yields an outcome with a box set and no rows. The paging types only move startIndex; the
 * caller runs the query again with it, and the settled list's answer goes back through takeAnswer.
 */
#include "records/report_queries.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "accounts/answers.h"
#include "api/betlist_request.h"
#include "api/site_request.h"
#include "clock/clock.h"
#include "core/format.h"
#include "records/backfill.h"
#include "repo/account.h"
#include "siterows/betchecked.h"
#include "siterows/unsettled.h"

namespace vo28::records {

// ---- Date ranges ----

std::string dateText(const CivilDate& d) { return fmt::format("{:04d}-{:02d}-{:02d}", d.y, d.m, d.d); }

// After trimming, accepts only year-month-day numbers of up to 4, 2 and 2 digits. Any character
// after them makes sscanf return 4 and fails. Day numbers a month does not have fail the ok check.
std::optional<CivilDate> parseDateText(std::string_view text) {
  text = TrimSpace(text);
  int y = 0, m = 0, d = 0;
  char tail = 0;
  std::string s(text);
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{year(y), month(unsigned(m)), day(unsigned(d))};
  if (!ymd.ok()) return std::nullopt;
  return CivilDate{y, m, d};
}

// Goes through sys_days, so months and years roll over: adding 1 to a month's last day gives day 1
// of the next month.
CivilDate addDays(const CivilDate& d, int n) {
  using namespace std::chrono;
  year_month_day ymd{sys_days(year_month_day{year(d.y), month(unsigned(d.m)), day(unsigned(d.d))}) + days(n)};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

// c_encoding counts Sunday as 0. Moving it to 7 makes Sunday the last day of its week, so a Sunday
// steps back 6 days to its Monday.
CivilDate mondayOfWeek(const CivilDate& d) {
  using namespace std::chrono;
  weekday wd{sys_days(year_month_day{year(d.y), month(unsigned(d.m)), day(unsigned(d.d))})};
  int w = static_cast<int>(wd.c_encoding());  // Sunday 0
  if (w == 0) w = 7;
  return addDays(d, -(w - 1));
}

std::pair<CivilDate, CivilDate> firstAndLastOfMonth(const CivilDate& d) {
  using namespace std::chrono;
  // year_month_day_last yields the month's real last day, leap years included.
  year_month_day_last last{year(d.y), month_day_last{month(unsigned(d.m))}};
  return {CivilDate{d.y, d.m, 1}, CivilDate{d.y, d.m, int(unsigned(last.day()))}};
}

std::pair<CivilDate, CivilDate> rangeThisWeek(const CivilDate& today) {
  auto mon = mondayOfWeek(today);
  return {mon, addDays(mon, 6)};
}
// Runs from the Monday seven days before this week's Monday to the Sunday just before it.
std::pair<CivilDate, CivilDate> rangeLastWeek(const CivilDate& today) {
  auto mon = mondayOfWeek(today);
  return {addDays(mon, -7), addDays(mon, -1)};
}
std::pair<CivilDate, CivilDate> rangeThisMonth(const CivilDate& today) { return firstAndLastOfMonth(today); }
std::pair<CivilDate, CivilDate> rangeLastMonth(const CivilDate& today) {
  // January steps back to December of the previous year.
  CivilDate prev = today.m == 1 ? CivilDate{today.y - 1, 12, 1} : CivilDate{today.y, today.m - 1, 1};
  return firstAndLastOfMonth(prev);
}

// Dates that don't parse come back untrimmed, with changed false. Otherwise both are capped at
// today, and an end before the start is raised to the start. changed is also true when only the
// text form differs, such as a month written as 1 returning as 01.
ClampResult clampHistoryReportDatesToToday(std::string_view start, std::string_view end, const CivilDate& today) {
  ClampResult r{std::string(TrimSpace(start)), std::string(TrimSpace(end)), false};
  auto s = parseDateText(start), e = parseDateText(end);
  if (!s || !e) {
    r.start = std::string(start);
    r.end = std::string(end);
    return r;
  }
  if (*s > today) s = today;
  if (*e > today) e = today;
  if (*s > *e) e = s;
  r.changed = dateText(*s) != r.start || dateText(*e) != r.end;
  r.start = dateText(*s);
  r.end = dateText(*e);
  return r;
}

// ---- Queries ----

std::string reportLotteryTypeFromComboIndex(int index) {
  // Combo index 1 and 2 pick a type; any other index gives an empty type.
  if (index == 1) return "JND28WEB";
  if (index == 2) return "JND282";
  return "";
}

struct ReportQueries::Prepared {
  model::Account acc;
  std::string base;
  api::RequestOptions opts;
};

// Returns a box to show when the account can't be queried, or nothing once out is filled. The
// checks run in order: repository, account read, URL present, site base derivable, cookie header
// non-empty. The Referer is the site base plus refererPath.
std::optional<ReportBox> ReportQueries::prepare(const Context& ctx, std::int64_t accountId,
                                                std::string_view missingCookie, std::string_view refererPath,
                                                Prepared& out) {
  if (!accounts_) return ReportBox{"错误", "DB未初始化", BoxIcon::Error};
  auto acc = accounts_->GetByID(ctx, accountId);
  if (!acc.ok()) return ReportBox{"错误", acc.err.message(), BoxIcon::Error};
  if (TrimSpace(acc.value.URL).empty()) return ReportBox{"提示", "该账号未配置 URL。", BoxIcon::Info};
  out.base = siteBaseOf(acc.value.URL);
  if (out.base.empty()) return ReportBox{"错误", "URL 格式不正确。", BoxIcon::Error};
  if (TrimSpace(api::CookieHeader(acc.value.Token, acc.value.CFBM)).empty()) {
    return ReportBox{"提示", std::string(missingCookie), BoxIcon::Info};
  }
  out.acc = std::move(acc.value);
  out.opts = recordsRequestOptions(out.acc, out.base, out.base + std::string(refererPath));
  return std::nullopt;
}

// Each line goes to the log callback when it is set, and to stderr with a local timestamp. A
// failure with no HTTP status logs only the error. Otherwise the compacted body is logged,
// shortened by CutUTF8 to 20000 with a truncation mark.
void ReportQueries::logTransaction(std::string_view name, const std::string& summary, const Result<api::Response>& r) {
  auto emit = [&](const std::string& line) {
    if (log_) log_(line);
    auto now = clock::LocalDateTime(clock::Time::FromSys(std::chrono::system_clock::now()));
    std::fprintf(stderr, "%s %s\n", now.c_str(), line.c_str());
  };
  emit(fmt::format("{} 请求 POST {}", name, summary));
  if (r.err && r.value.status == 0) {
    emit(fmt::format("{} 返回 失败 err={}", name, r.err.message()));
    return;
  }
  std::string body = accounts::compactJSON(r.value.body);
  if (body.size() > 20000) body = std::string(CutUTF8(body, 20000)) + "...(截断)";
  emit(fmt::format("{} 返回 HTTP {} body={}", name, r.value.status, body));
}

namespace {

// Removes a UTF-8 byte-order mark so the leading-character check below sees the body's first real
// character.
std::string_view dropBOM(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return s;
}

}  // namespace

HistoryOutcome ReportQueries::runHistoryReportQuery(const Context& ctx, std::int64_t accountId, std::string_view start,
                                                    std::string_view end, int lotteryIndex) {
  HistoryOutcome out;
  Prepared p;
  // prepare's box is stored and tested in one step, so the query stops before any request when it
  // is set.
  if ((out.box = prepare(ctx, accountId, "请先连接账号后再查询报表（需要 Cookie）。", "/", p))) return out;
  const std::string lt = reportLotteryTypeFromComboIndex(lotteryIndex);
  api::Client client = client_(p.acc);
  auto r = api::HistoryBetLists(client, ctx, p.base, lt, start, end, p.opts);
  logTransaction("HistoryBetLists", api::HistoryBetListsRequestSummary(p.base, lt, start, end), r);
  // Any error ends the query with its message, even when an HTTP status came back; the log above
  // already holds that body.
  if (r.err) {
    out.box = ReportBox{"请求失败", r.err.message(), BoxIcon::Error};
    return out;
  }
  // A body whose first non-space character is "<" is treated as an HTML page, not JSON.
  if (TrimSpace(r.value.body).substr(0, 1) == "<") {
    out.box = ReportBox{
        "无法解析报表",
        "服务器返回了网页（HTML）而不是 JSON，通常表示未登录或 Cookie 失效。\n请在「账号管理」中重新连接该账号。",
        BoxIcon::Warning};
    return out;
  }
  // A parse failure writes the line to stderr and the raw compacted body to the log only.
  auto rows = siterows::historyreport::ParseRowsFromJSON(r.value.body);
  if (rows.err) {
    std::string line = fmt::format("HistoryBetLists 解析失败: {} status={}", rows.err.message(), r.value.status);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (log_) log_(fmt::format("{} raw={}", line, accounts::compactJSON(r.value.body)));
    out.box = ReportBox{"解析失败", rows.err.message(), BoxIcon::Warning};
    return out;
  }
  out.rows = std::move(rows.value);
  std::string done = fmt::format("HistoryBetLists 已解析 {} 行", out.rows.size());
  std::fprintf(stderr, "%s\n", done.c_str());
  if (log_) log_(done);
  return out;
}

BetListOutcome ReportQueries::runSettledBetQuery(const Context& ctx, std::int64_t accountId, std::int64_t startIndex) {
  BetListOutcome out;
  Prepared p;
  if ((out.box = prepare(ctx, accountId, "请先连接账号后再查询（需要 Cookie）。", "/BettingList/CheckedBetting", p))) {
    return out;
  }
  api::Client client = client_(p.acc);
  // The checked-betting page is requested first and its result is ignored. The list query follows
  // with empty filters and 100 rows per request.
  api::PrimeCheckedBettingPage(client, ctx, p.base, p.opts);
  auto r = api::GetBetChecked(client, ctx, p.base, "", "", startIndex, 100, p.opts);
  logTransaction("getBetChecked", api::GetBetCheckedRequestSummary(p.base, "", "", startIndex, 100), r);
  if (r.err) {
    out.box = ReportBox{"请求失败", r.err.message(), BoxIcon::Error};
    return out;
  }
  auto body = TrimSpace(dropBOM(r.value.body));
  if (body.substr(0, 1) == "<") {
    out.box = ReportBox{
        "无法解析数据",
        body.find("出错啦") != std::string_view::npos
            ? "服务器返回了错误页（出错啦）。请确认账号已连接；若仍失败，请在浏览器 F12 中对比该请求的 Referer 与表单参数。"
            : "服务器返回了网页（HTML）而不是 JSON，通常表示未登录、Cookie 失效或接口参数不被接受。",
        BoxIcon::Warning};
    return out;
  }
  auto parsed = siterows::betchecked::ParseGetBetCheckedJSON(r.value.body);
  if (parsed.err) {
    if (log_)
      log_(fmt::format("getBetChecked 解析失败: {} raw={}", parsed.err.message(), accounts::compactJSON(r.value.body)));
    out.box = ReportBox{"解析失败", parsed.err.message(), BoxIcon::Warning};
    return out;
  }
  out.result = std::move(parsed.value);
  if (log_) {
    log_(fmt::format("getBetChecked 已解析 {} 行（total={} startIndex={}）", out.result.Rows.size(),
                     out.result.TotalCount, startIndex));
  }
  return out;
}

BetListOutcome ReportQueries::runUnsettledBetQuery(const Context& ctx, std::int64_t accountId,
                                                   std::int64_t startIndex) {
  BetListOutcome out;
  Prepared p;
  if ((out.box = prepare(ctx, accountId, "请先连接账号后再查询（需要 Cookie）。", "/BettingList/UncheckBetList", p))) {
    return out;
  }
  api::Client client = client_(p.acc);
  api::PrimeUncheckBetListPage(client, ctx, p.base, p.opts);
  // Unsettled rows are asked 15 per request, with empty filters.
  auto r = api::GetUncheckBetList(client, ctx, p.base, "", startIndex, 15, p.opts);
  logTransaction("getUncheckBetList", api::GetUncheckBetListRequestSummary(p.base, "", startIndex, 15), r);
  if (r.err) {
    out.box = ReportBox{"请求失败", r.err.message(), BoxIcon::Error};
    return out;
  }
  auto body = TrimSpace(dropBOM(r.value.body));
  if (body.substr(0, 1) == "<") {
    out.box = ReportBox{"无法解析数据",
                        body.find("出错啦") != std::string_view::npos
                            ? "服务器返回了错误页（出错啦）。请确认账号已连接，或与浏览器中该页的 Referer 一致。"
                            : "服务器返回了网页（HTML）而不是 JSON，通常表示未登录或 Cookie 失效。",
                        BoxIcon::Warning};
    return out;
  }
  auto parsed = siterows::unsettled::ParseGetUncheckBetListJSON(r.value.body);
  if (parsed.err) {
    if (log_) {
      log_(fmt::format("getUncheckBetList 解析失败: {} raw={}", parsed.err.message(),
                       accounts::compactJSON(r.value.body)));
    }
    out.box = ReportBox{"解析失败", parsed.err.message(), BoxIcon::Warning};
    return out;
  }
  out.result = std::move(parsed.value);
  if (log_) {
    log_(fmt::format("getUncheckBetList 已解析 {} 行（total={} startIndex={}）", out.result.Rows.size(),
                     out.result.TotalCount, startIndex));
  }
  return out;
}

// ---- Paging ----

std::optional<std::string> SettledPaging::takeAnswer(const siterows::answerparse::BetListResult& r,
                                                     std::int64_t& rowsOnPage) {
  // Counts one row less than returned, and 0 when the first row is a no-data marker. For example,
  // 31 rows give 30. Since 30 lies in 5 to 99, if more rows remain past startIndex + 30, pageRows
  // becomes 30, and a log line is returned only when that changes it. 100 or more rows reset
  // pageRows to 0.
  totalCount = r.TotalCount;
  rowsOnPage = static_cast<std::int64_t>(r.Rows.size()) - 1;
  if (!r.Rows.empty() && r.Rows.front().IsNoData) rowsOnPage = 0;
  if (rowsOnPage < 0) rowsOnPage = 0;
  std::optional<std::string> line;
  if (rowsOnPage >= 5 && rowsOnPage <= 99 && startIndex + rowsOnPage < totalCount) {
    if (rowsOnPage != pageRows) {
      line = fmt::format("今日已结: 站点每页只返回 {} 行（请求 {}），翻页步长按 {} 走", rowsOnPage, 100, rowsOnPage);
    }
    pageRows = rowsOnPage;
  } else if (rowsOnPage >= 100) {
    pageRows = 0;
  }
  return line;
}

// Shows the current range: for example, totalCount 250, startIndex 200 and n 30 give 201-230. When
// startIndex is at or past the total, first is 0. The page size shown is always the requested 100.
std::string SettledPaging::pageLabel(std::int64_t n) const {
  if (totalCount <= 0) return "共 0 笔";
  std::int64_t last = std::min(totalCount, startIndex + n);
  std::int64_t first = last < startIndex + 1 ? 0 : startIndex + 1;
  return fmt::format("共 {} 笔 · 当前 {}-{} · 每页 {}", totalCount, first, last, 100);
}

bool SettledPaging::home() {
  startIndex = 0;
  return true;
}
bool SettledPaging::prev() {
  // Never goes below 0 and always reports a move.
  startIndex = std::max<std::int64_t>(0, startIndex - step());
  return true;
}
bool SettledPaging::next() {
  // Refuses when no total is known or the next start would reach it: total 250, step 100 and start
  // 200 give false.
  if (totalCount <= 0 || startIndex + step() >= totalCount) return false;
  startIndex += step();
  return true;
}
bool SettledPaging::last() {
  if (totalCount <= 0) return false;
  // Jumps to the start of the final page: total 250 and step 100 give (249 / 100) × 100 = 200.
  startIndex = step() * ((totalCount - 1) / step());
  return true;
}

bool UnsettledPaging::home() {
  startIndex = 0;
  return true;
}
bool UnsettledPaging::prev() {
  startIndex = std::max<std::int64_t>(0, startIndex - kStep);
  return true;
}
bool UnsettledPaging::next() {
  // Same rules as the settled list, with the fixed step kStep in place of step().
  if (totalCount <= 0 || startIndex + kStep >= totalCount) return false;
  startIndex += kStep;
  return true;
}
bool UnsettledPaging::last() {
  if (totalCount <= 0) return false;
  // kStep times the number of whole steps before the last row, so the final page is never empty.
  startIndex = kStep * ((totalCount - 1) / kStep);
  return true;
}

}  // namespace vo28::records
