#include "betting/draw_sync.h"

#include <fmt/format.h>

#include "api/member_queries.h"
#include "clock/clock.h"
#include "core/fiber.h"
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
  auto f = fetchShared(ctx, client, base, lotteryType, prevIssue, opts);
  if (f) store(ctx, lotteryType, acc, *f);
  return false;
}

void DrawSync::syncLatestDrawsForBetting(const Context& ctx, const api::Client& client, std::string_view base,
                                         std::string_view lotteryType, const model::Account& acc,
                                         const api::RequestOptions& opts) {
  if (!draws_) return;
  store(ctx, lotteryType, acc, *fetch(ctx, client, base, lotteryType, opts));
}

std::shared_ptr<const DrawSync::Fetched> DrawSync::fetch(const Context& ctx, const api::Client& client,
                                                         std::string_view base, std::string_view lotteryType,
                                                         const api::RequestOptions& opts) {
  auto f = std::make_shared<Fetched>();
  f->date = clock::FormatDate(clock::Now());
  auto r = api::LotteryResult(client, ctx, base, lotteryType, f->date, opts);
  if (r.err) {
    f->err = r.err;
    f->canceled = ctx.Done();
    return f;
  }
  auto rows = siterows::lotteryresult::ParseRowsFromJSON(r.value.body);
  if (rows.err || rows.value.empty()) {
    f->parseErr = rows.err;
    f->bodyHead = bodyHead(r.value.body);
    return f;
  }
  f->rows = rows.value.size();
  f->newest = std::string(TrimSpace(rows.value.front().Issue));
  for (const auto& row : rows.value) {
    auto issue = TrimSpace(row.Issue);
    if (issue.empty() || issue == "--") continue;
    f->draws.push_back({std::string(issue), std::string(TrimSpace(row.DBDrawTime)),
                        std::string(TrimSpace(row.DBOpenResult)), std::string(TrimSpace(row.DBDayweek)), row.DBStatus});
  }
  return f;
}

std::shared_ptr<const DrawSync::Fetched> DrawSync::fetchShared(const Context& ctx, const api::Client& client,
                                                               std::string_view base, std::string_view lotteryType,
                                                               std::string_view prevIssue,
                                                               const api::RequestOptions& opts) {
  const std::string key = std::string(TrimSpace(base)) + "\n" + ToUpperASCII(TrimSpace(lotteryType)) + "\n" +
                          clock::FormatDate(clock::Now()) + "\n" + model::normalizeIssue(TrimSpace(prevIssue));
  std::shared_ptr<Flight> flight;
  {
    std::unique_lock lk(flightsMu_);
    const auto now = ts_.SteadyNow();
    std::erase_if(flights_, [&](const auto& kv) {
      return kv.second->done && now - kv.second->finishedAt >= std::chrono::seconds(1);
    });
    auto& slot = flights_[key];
    if (slot) {
      // Another runner fetches it now, or fetched it within the second: its answer is ours.
      auto f = slot;
      flightsCv_.wait(lk, ctx.token(), [&] { return f->done; });
      if (f->done && f->result && !f->result->canceled) return f->result;
      if (ctx.Done()) return nullptr;
      // That fetch ended with its own runner's stop: ask for ourselves.
      lk.unlock();
      return fetch(ctx, client, base, lotteryType, opts);
    }
    slot = flight = std::make_shared<Flight>();
  }
  // The other runners of this draw wait for it holding their workers: this fetch must never
  // need a free one to finish.
  std::shared_ptr<const Fetched> result;
  {
    fiber::BlockingScope blocking;
    result = fetch(ctx, client, base, lotteryType, opts);
  }
  {
    std::lock_guard lk(flightsMu_);
    flight->result = result;
    flight->finishedAt = ts_.SteadyNow();
    flight->done = true;
    // A canceled fetch is not kept for later runners.
    if (result->canceled) {
      auto it = flights_.find(key);
      if (it != flights_.end() && it->second == flight) flights_.erase(it);
    }
  }
  flightsCv_.notify_all();
  return result;
}

void DrawSync::store(const Context& ctx, std::string_view lotteryType, const model::Account& acc, const Fetched& f) {
  if (f.err) {
    if (ctx.Done()) return;  // the runner is stopping
    logThrottled(acc.ID, fmt::format("拉取开奖失败 date={} err={}", f.date, f.err.message()));
    return;
  }
  if (f.parseErr) {
    logThrottled(acc.ID, fmt::format("开奖解析失败 date={} err={} body前160={}", f.date, f.parseErr.message(), f.bodyHead));
    return;
  }
  if (f.rows == 0) {
    logThrottled(acc.ID, fmt::format("开奖接口返回 0 条 date={} body前160={}", f.date, f.bodyHead));
    return;
  }
  auto changed = filterChangedDraws(ctx, acc.ID, lotteryType, f.date, f.draws);
  if (changed.empty()) {
    logThrottled(acc.ID, fmt::format("开奖已是最新：接口返回 {} 条，最新期={}（本地无新增）", f.rows, f.newest));
    return;
  }
  auto st = draws_->UpsertMany(ctx, acc.ID, lotteryType, f.date, changed);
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
