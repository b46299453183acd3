/*
 * Run calls PollOnce at once and then once per one-second tick until the context ends. Each
 * PollOnce reads the account and fetches the target day with the previous-day fallback. It then
 * upserts the rows under the day they came from, runs the optional settlement and hands the host
 * the table rows. Errors are logged only while the context is still live.
 */
#include "draws/poll.h"

#include <fmt/format.h>

#include "accounts/site_client.h"
#include "core/timers.h"

namespace vo28::draws {

namespace {
// Cancellation and deadline errors come from the context ending, not from the site, so they are
// not logged as request failures.
bool endedByContext(const Error& e) { return e.Is(ContextCanceled()) || e.Is(ContextDeadlineExceeded()); }
}  // namespace

void Poller::PollOnce(const Context& ctx) {
  // Counts every attempt, including those that stop early.
  ++ticks_;
  auto acc = accounts_.GetByID(ctx, t_.AccountID);
  if (!acc.ok()) {
    if (!ctx.Done()) host_.LogLine(fmt::format("开奖轮询: 读账号失败: {}", acc.err.message()));
    return;
  }
  const auto& a = acc.value;
  // The client goes through the account's own proxy; an account that cannot be read gets no
  // request at all, never one from the operator's own address.
  if (!client_) client_ = accounts::siteClient(a);
  // The target's base serves as both base and origin, and its stored referer is used as is.
  SiteBase b{t_.Base, t_.Referer, t_.Base};
  auto got = fetchLotteryRowsWithPrevDayFallback(*client_, ctx, t_.Base, t_.LotteryType, t_.Date,
                                                  drawRequestOptions(a, b), host_);
  if (!got.ok()) {
    if (!endedByContext(got.err) && !ctx.Done()) host_.LogLine(fmt::format("开奖轮询: 请求失败: {}", got.err.message()));
    return;
  }
  // No rows means nothing to store or show, so the table keeps what it had.
  if (got.value.rows.empty()) return;
  auto stored = draws_.UpsertMany(ctx, t_.AccountID, t_.LotteryType, got.value.date, toRepoLotteryDraws(got.value.rows));
  // A failed upsert is logged, but settlement and the table still run against whatever the
  // database holds.
  if (!stored.ok()) {
    if (ctx.Done()) return;
    host_.LogLine(fmt::format("开奖轮询: 落库失败: {}", stored.err.message()));
  }
  if (ctx.Done()) return;
  if (settle_) {
    if (auto err = settle_(ctx, t_.AccountID, t_.LotteryType)) {
      if (ctx.Done()) return;
      host_.LogLine(fmt::format("开奖轮询: 结算模拟记录失败: {}", err.message()));
    } else {
      host_.LogLine(fmt::format("开奖轮询: 已触发最新一期投注记录结算 account={} type={}", t_.AccountID, t_.LotteryType));
    }
  }
  // The fetched day, which may be the previous day, selects the stored rows, and the fetched rows
  // are the fallback.
  host_.ShowRows(lotteryRowsForTable(draws_, ctx, t_.AccountID, t_.LotteryType, got.value.date, got.value.rows, host_));
}

void Poller::Run(const Context& ctx) {
  Ticker ticker(ctx.Time(), std::chrono::seconds(1));
  while (!ctx.Done()) {
    PollOnce(ctx);
    // Wait returns false when the token ends the wait, which ends the loop between ticks.
    if (!ticker.Wait(ctx.token())) break;
  }
}

}  // namespace vo28::draws
