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
  auto f = fetchShared(ctx, client, acc.ID, base, lotteryType, prevIssue, opts);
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

namespace {
// A fetch another runner joins is given what its own would take: a few times the site's last
// usable answer, never less than this (a site's answer time varies), never more than the
// joiner's own time-out.
constexpr Nanos kJoinPatienceFloor = std::chrono::seconds(2);
constexpr int kJoinPatienceFactor = 4;

// How long a request of this client may take.
Nanos ownTimeout(const api::Client& client) {
  return client.httpClient && client.httpClient->timeout.count() > 0 ? client.httpClient->timeout
                                                                      : Nanos(api::kClientTimeout);
}
}  // namespace

bool DrawSync::usable(const Fetched& f) { return !f.err && !f.parseErr && f.rows > 0; }

void DrawSync::notePathLocked(std::int64_t accountID, const std::string& site, const Fetched& f, Nanos took) {
  if (f.canceled) return;
  if (f.err) {
    pathFailing_.insert(accountID);
    return;
  }
  pathFailing_.erase(accountID);
  if (usable(f)) answerTime_[site] = took;
}

Nanos DrawSync::joinPatienceLocked(const std::string& site, const api::Client& client) const {
  const Nanos own = ownTimeout(client);
  Nanos usual = kJoinPatienceFloor;
  if (auto it = answerTime_.find(site); it != answerTime_.end()) usual = std::max(usual, it->second * kJoinPatienceFactor);
  return std::min(usual, own);
}

std::shared_ptr<const DrawSync::Fetched> DrawSync::fetchOwn(const Context& ctx, const api::Client& client,
                                                            std::int64_t accountID, std::string_view base,
                                                            std::string_view lotteryType,
                                                            const api::RequestOptions& opts) {
  const auto t0 = ts_.SteadyNow();
  auto f = fetch(ctx, client, base, lotteryType, opts);
  std::lock_guard lk(flightsMu_);
  notePathLocked(accountID, std::string(TrimSpace(base)), *f, ts_.SteadyNow() - t0);
  return f;
}

std::shared_ptr<const DrawSync::Fetched> DrawSync::fetchShared(const Context& ctx, const api::Client& client,
                                                               std::int64_t accountID, std::string_view base,
                                                               std::string_view lotteryType,
                                                               std::string_view prevIssue,
                                                               const api::RequestOptions& opts) {
  const std::string site(TrimSpace(base));
  const std::string key = site + "\n" + ToUpperASCII(TrimSpace(lotteryType)) + "\n" + clock::FormatDate(clock::Now()) +
                          "\n" + model::normalizeIssue(TrimSpace(prevIssue));
  std::shared_ptr<Flight> flight;
  {
    std::unique_lock lk(flightsMu_);
    // Past its own time-out a runner would have had its own answer (or failure): it asks then.
    const auto ownEnd = ts_.SteadyNow() + ownTimeout(client);
    for (;;) {
      const auto now = ts_.SteadyNow();
      std::erase_if(flights_, [&](const auto& kv) {
        return kv.second->done && now - kv.second->finishedAt >= std::chrono::seconds(1);
      });
      auto it = flights_.find(key);
      if (it == flights_.end()) break;
      // Another runner fetches it now, or fetched it within the second.
      auto f = it->second;
      if (f->done) return f->result;  // only a usable answer stays listed
      if (now >= ownEnd) break;
      const auto patience = std::min(ownEnd, now + joinPatienceLocked(site, client));
      while (!f->done && !ctx.Done() && ts_.SteadyNow() < patience) f->waiters.Wait(lk, ctx, ts_, patience);
      if (f->done && f->result) return f->result;
      if (ctx.Done()) return nullptr;
      // Its fetch failed: that is its own runner's answer, not ours. Ask through our own
      // client (or share the fetch another runner of this wait makes now).
      if (f->done) continue;
      // It takes longer than ours would: its path is slow or dead. Later runners do not join
      // it; this one makes the fetch anew, or joins the one another runner made meanwhile.
      if (auto cur = flights_.find(key); cur != flights_.end() && cur->second == f) flights_.erase(cur);
    }
    // The fetch the others may join is made through a client that reached the site last
    // time; a runner whose last fetch failed on the way (or that waited as long as its own
    // request may take) asks for itself alone.
    if (!flights_.count(key) && !pathFailing_.count(accountID)) {
      flight = std::make_shared<Flight>();
      flights_[key] = flight;
    }
  }
  if (!flight) return fetchOwn(ctx, client, accountID, base, lotteryType, opts);
  // The others wait for it without holding their workers: this fetch may give its own back.
  const auto t0 = ts_.SteadyNow();
  auto result = fetch(ctx, client, base, lotteryType, opts);
  {
    std::lock_guard lk(flightsMu_);
    notePathLocked(accountID, site, *result, ts_.SteadyNow() - t0);
    flight->finishedAt = ts_.SteadyNow();
    flight->done = true;
    if (usable(*result)) {
      flight->result = result;
    } else if (auto it = flights_.find(key); it != flights_.end() && it->second == flight) {
      flights_.erase(it);  // a failure is not handed to anyone
    }
    flight->waiters.NotifyAll();
  }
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
