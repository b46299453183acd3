#include "betting/draw_sync.h"

#include <fmt/format.h>

#include "api/member_queries.h"
#include "clock/clock.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"
#include "siterows/lotteryresult.h"

namespace vo28::betting {

namespace {
std::string bodyHead(std::string_view body) {
  if (body.size() <= 160) return Quote(body);
  return Quote(std::string(CutUTF8(body, 160)) + "...");
}
}  // namespace

void DrawSync::logThrottled(std::int64_t id, const std::string& text) {
  auto now = ts_.SteadyNow();
  {
    std::lock_guard lk(mu_);
    auto it = logAt_.find(id);
    if (it != logAt_.end() && now - it->second < std::chrono::seconds(60)) return;
    logAt_[id] = now;
  }
  host_.Log(fmt::format("自动投注: 开奖同步 id={} {}", id, text));
}

bool DrawSync::hasStoredResult(const Context& ctx, std::int64_t id, std::string_view lotteryType,
                               std::string_view issue) {
  auto n = model::issueNumber(issue);
  if (!db_ || !n) return false;
  auto rows = db_->Query(ctx,
                         "SELECT 1 FROM lottery_draws WHERE account_id = ? AND UPPER(TRIM(lottery_type)) = ? "
                         "AND CAST(TRIM(issue) AS INTEGER) = ? AND TRIM(COALESCE(open_result, '')) <> '' LIMIT 1",
                         {id, ToUpperASCII(TrimSpace(lotteryType)), *n});
  return rows.ok() && rows.value.Next();
}

bool DrawSync::syncForPass(const Context& ctx, const api::Client& client, std::string_view base,
                           std::string_view lotteryType, const model::Account& acc, const api::RequestOptions& opts,
                           std::string_view prevIssue, std::optional<SteadyTime>& lastFetch) {
  if (!draws_) return false;
  auto now = ts_.SteadyNow();
  bool due = !lastFetch || now - *lastFetch >= std::chrono::seconds(60);
  if (!due && !TrimSpace(prevIssue).empty() && hasStoredResult(ctx, acc.ID, lotteryType, prevIssue)) return true;
  if (!due && TrimSpace(prevIssue).empty()) return false;
  lastFetch = now;
  syncLatestDrawsForBetting(ctx, client, base, lotteryType, acc, opts);
  return false;
}

void DrawSync::syncLatestDrawsForBetting(const Context& ctx, const api::Client& client, std::string_view base,
                                         std::string_view lotteryType, const model::Account& acc,
                                         const api::RequestOptions& opts) {
  if (!draws_) return;
  auto date = clock::FormatDate(clock::Now());
  auto r = api::LotteryResult(client, ctx, base, lotteryType, date, opts);
  if (r.err) {
    if (ctx.Done()) return;  // the runner is stopping
    logThrottled(acc.ID, fmt::format("拉取开奖失败 date={} err={}", date, r.err.message()));
    return;
  }
  auto rows = siterows::lotteryresult::ParseRowsFromJSON(r.value.body);
  if (rows.err) {
    logThrottled(acc.ID,
                 fmt::format("开奖解析失败 date={} err={} body前160={}", date, rows.err.message(), bodyHead(r.value.body)));
    return;
  }
  if (rows.value.empty()) {
    logThrottled(acc.ID, fmt::format("开奖接口返回 0 条 date={} body前160={}", date, bodyHead(r.value.body)));
    return;
  }
  std::vector<repo::LotteryDraw> draws;
  for (const auto& row : rows.value) {
    auto issue = TrimSpace(row.Issue);
    if (issue.empty() || issue == "--") continue;
    draws.push_back({std::string(issue), std::string(TrimSpace(row.DBDrawTime)),
                     std::string(TrimSpace(row.DBOpenResult)), std::string(TrimSpace(row.DBDayweek)), row.DBStatus});
  }
  auto changed = filterChangedDraws(ctx, acc.ID, lotteryType, date, std::move(draws));
  if (changed.empty()) {
    logThrottled(acc.ID, fmt::format("开奖已是最新：接口返回 {} 条，最新期={}（本地无新增）", rows.value.size(),
                                     TrimSpace(rows.value.front().Issue)));
    return;
  }
  auto st = draws_->UpsertMany(ctx, acc.ID, lotteryType, date, changed);
  if (st.err && !ctx.Done()) host_.Log(fmt::format("自动投注: 同步最新开奖失败 id={} err={}", acc.ID, st.err.message()));
}

std::vector<repo::LotteryDraw> DrawSync::filterChangedDraws(const Context& ctx, std::int64_t id,
                                                            std::string_view lotteryType, std::string_view date,
                                                            std::vector<repo::LotteryDraw> draws) {
  if (draws.empty() || !db_) return draws;
  auto rows = db_->Query(ctx,
                         "SELECT issue, COALESCE(open_result, '') FROM lottery_draws WHERE account_id = ? "
                         "AND UPPER(TRIM(lottery_type)) = ? AND lottery_date = ?",
                         {id, ToUpperASCII(TrimSpace(lotteryType)), std::string(date)});
  if (!rows.ok()) return draws;
  std::map<std::string, std::string> stored;
  while (rows.value.Next()) {
    stored[model::normalizeIssue(rows.value.Text(0))] = std::string(TrimSpace(rows.value.Text(1)));
  }
  std::vector<repo::LotteryDraw> out;
  for (auto& d : draws) {
    auto n = model::normalizeIssue(d.Issue);
    if (n.empty()) continue;
    auto it = stored.find(n);
    if (it == stored.end() || it->second != TrimSpace(d.OpenResult)) out.push_back(std::move(d));
  }
  return out;
}

}  // namespace vo28::betting
