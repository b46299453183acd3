/*
 * Decides whether an account's automatic betting should pause on take-profit or stop-loss, by
 * comparing current values with per-account baselines kept in maps under mu_. A simulated account
 * is measured through the injected simulated-profit function against its stored start. A real
 * account is measured two ways: by the change in its quota, and by a locally settled profit of its
 * real orders, read from the database and cached for three seconds under cacheMu_. Any baseline
 * that is missing is taken by the first check that can read that value. A monitor line is logged
 * only when the measured gain moves by 100 cents or more.
 */
#include "betting/risk.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::betting {

// Any text ParseCents rejects becomes 0, which shouldPauseByRisk treats as that limit being off.
Cents parseNumOrZero(std::string_view text) { return ParseCents(text).value_or(0); }

std::string formatBetAmountText(Cents c) {
  // A whole amount drops its decimals, so 100000 cents prints as "1000"; 89950 goes to FormatCents
  // instead.
  if (c % 100 == 0) return std::to_string(c / 100);
  return FormatCents(c);
}

namespace {
Cents absC(Cents c) { return c < 0 ? -c : c; }
}  // namespace

void RiskMonitor::SetBaselines(std::int64_t id, std::optional<Cents> quota, std::optional<Cents> realPL,
                               std::optional<Cents> simPL) {
  std::lock_guard lk(mu_);
  if (quota) {
    startQuota_[id] = *quota;
  } else {
    startQuota_.erase(id);
  }
  // A profit that could not be read leaves no baseline at all: the old one (often the one a
  // stop-loss just fired against) would fire again at once. The first check that reads the
  // profit takes it instead.
  if (realPL) {
    startRealPL_[id] = *realPL;
  } else {
    startRealPL_.erase(id);
  }
  if (simPL) startSimPL_[id] = *simPL;
}

void RiskMonitor::ForgetBaselines(std::int64_t id) {
  std::lock_guard lk(mu_);
  startQuota_.erase(id);
  startRealPL_.erase(id);
  startSimPL_.erase(id);
}

// The two maps sit under different mutexes, taken one after the other and never held together.
void RiskMonitor::ForgetCaches(std::int64_t id) {
  {
    std::lock_guard lk(mu_);
    pnlLogged_.erase(id);
  }
  std::lock_guard lk(cacheMu_);
  realPLCache_.erase(id);
}

// A cache entry younger than three seconds is returned as is. Otherwise the query joins the
// account's non-simulated orders with one draw per lottery type and numeric issue; MAX picks one
// result when an issue has several. Each order is settled through orderProfit_, the profits are
// summed, and the sum is cached.
Result<Cents> RiskMonitor::currentRealProfit(const Context& ctx, std::int64_t id) {
  if (!db_ || id <= 0) return Error::New("no database");
  auto now = ts_.SteadyNow();
  {
    std::lock_guard lk(cacheMu_);
    auto it = realPLCache_.find(id);
    // The stored time is taken before the query runs, so an entry ages from when its query began.
    if (it != realPLCache_.end() && now - it->second.first < std::chrono::seconds(3)) return it->second.second;
  }
  if (!orderProfit_) return Error::New("结算规则未就绪");
  auto rows = db_->Query(
      ctx,
      "SELECT o.key_code, o.amount, COALESCE(o.odds, ''), d.res, o.lottery_type FROM ai_auto_bet_orders o "
      "JOIN (SELECT account_id, UPPER(TRIM(lottery_type)) AS lt, CAST(TRIM(issue) AS INTEGER) AS iss, "
      "MAX(open_result) AS res FROM lottery_draws WHERE account_id = ? AND TRIM(COALESCE(open_result, '')) <> '' "
      "GROUP BY account_id, UPPER(TRIM(lottery_type)), CAST(TRIM(issue) AS INTEGER)) d "
      "ON d.account_id = o.account_id AND d.lt = UPPER(TRIM(o.lottery_type)) "
      "AND d.iss = CAST(TRIM(o.issue) AS INTEGER) "
      "WHERE o.account_id = ? AND LOWER(TRIM(COALESCE(o.bet_env, ''))) NOT IN ('sim', '模拟', '模拟投注')",
      {id, id});
  if (!rows.ok()) return rows.err;
  Cents sum = 0;
  while (rows.value.Next()) {
    auto amount = ParseCents(rows.value.Text(1));
    // Unreadable amounts, zero amounts and negative amounts add nothing.
    if (!amount || *amount <= 0) continue;
    auto lt = ToUpperASCII(TrimSpace(rows.value.Text(4)));
    auto p = orderProfit_(lt, TrimSpace(rows.value.Text(0)), rows.value.Text(3), *amount,
                          TrimSpace(rows.value.Text(2)));
    // An order that orderProfit_ cannot settle is skipped rather than counted as 0.
    if (p) sum += *p;
  }
  // An error while iterating discards the partial sum and caches nothing, so the next call queries
  // again.
  if (auto e = rows.value.Err()) return e;
  std::lock_guard lk(cacheMu_);
  realPLCache_[id] = {now, sum};
  return sum;
}

void RiskMonitor::logRiskSnapshot(std::int64_t id, std::string_view basis, Cents startQuota, Cents quota,
                                  Cents startPL, Cents pl, Cents takeProfit, Cents stopLoss) {
  // The gain logged is whichever change is larger in size, with ties going to the quota change.
  // For example, a profit change of -300 and a quota change of -500 log -500. The line is dropped
  // when this gain is within 99 cents of the last logged value; the first check for an id always
  // logs.
  Cents g = pl - startPL;
  if (absC(g) <= absC(quota - startQuota)) g = quota - startQuota;
  {
    std::lock_guard lk(mu_);
    auto it = pnlLogged_.find(id);
    if (it != pnlLogged_.end() && absC(g - it->second) < 100) return;
    pnlLogged_[id] = g;
  }
  host_.Log(fmt::format("自动投注: 风控监控 id={} 依据={} 额度 {}→{} 本地输赢 {}→{} 止盈={} 止损={}", id, basis,
                        formatBetAmountText(startQuota), formatBetAmountText(quota), FormatCents(startPL),
                        FormatCents(pl), FormatCents(takeProfit), FormatCents(stopLoss)));
}

std::pair<bool, std::string> RiskMonitor::shouldPauseByRisk(const Context& ctx, std::string_view lotteryType,
                                                            const model::Account& acc) {
  const auto id = acc.ID;
  Cents slReal = parseNumOrZero(acc.StopLossReal), tpReal = parseNumOrZero(acc.StopProfitReal);
  Cents slSim = parseNumOrZero(acc.StopLossSim), tpSim = parseNumOrZero(acc.StopProfitSim);
  if (model::betEnvIsSim(acc.BetEnv)) {
    // With both simulated limits off (0 or below), no profit is read at all.
    if (slSim <= 0 && tpSim <= 0) return {false, ""};
    if (!simProfit_) return {false, ""};
    auto cur = simProfit_(ctx, id, lotteryType);
    // A failed simulated-profit read never pauses the account.
    if (!cur.ok()) return {false, ""};
    Cents base = 0;
    {
      std::lock_guard lk(mu_);
      auto it = startSimPL_.find(id);
      // The first check with no baseline takes the current value, so pnl is 0 on that check.
      if (it == startSimPL_.end()) {
        startSimPL_[id] = cur.value;
        base = cur.value;
      } else {
        base = it->second;
      }
    }
    Cents pnl = cur.value - base;
    // Stop-loss is tested before take-profit, and equality fires. For example, pnl -5000 with
    // slSim 5000 pauses the account.
    if (slSim > 0 && pnl <= -slSim) {
      host_.Log(fmt::format("自动投注: 模拟止损触发 id={} base={} cur={} pnl={} threshold={}", id, FormatCents(base),
                            FormatCents(cur.value), FormatCents(pnl), FormatCents(slSim)));
      return {true, "模拟止损"};
    }
    if (tpSim > 0 && pnl >= tpSim) {
      host_.Log(fmt::format("自动投注: 模拟止盈触发 id={} base={} cur={} pnl={} threshold={}", id, FormatCents(base),
                            FormatCents(cur.value), FormatCents(pnl), FormatCents(tpSim)));
      return {true, "模拟止盈"};
    }
    return {false, ""};
  }
  if (slReal <= 0 && tpReal <= 0) return {false, ""};
  // A quota that was never read (blank) is no reading: it neither becomes the baseline nor is
  // compared with one; the profit measure still runs.
  const std::optional<Cents> readQuota = ParseCents(acc.QuotaAmount);
  Cents quota = readQuota.value_or(0);
  Cents startQuota = quota;
  std::optional<Cents> startPL;
  {
    std::lock_guard lk(mu_);
    auto q = startQuota_.find(id);
    if (q != startQuota_.end()) {
      // When no quota was read, startQuota stays equal to quota (0), so dQuota is 0 and the quota
      // measure cannot fire. With a baseline of 100000 and a quota read as 95000, dQuota is -5000.
      if (readQuota) startQuota = q->second;
    } else if (readQuota) {
      startQuota_[id] = quota;
    }
    auto p = startRealPL_.find(id);
    if (p != startRealPL_.end()) startPL = p->second;
  }
  auto profit = currentRealProfit(ctx, id);
  if (!profit.ok()) {
    // A failed profit query must not count as a profit of 0: that could fire a false stop-loss.
    return {false, ""};
  }
  // A real-profit baseline taken here makes dPL 0 on this check.
  if (!startPL) {
    std::lock_guard lk(mu_);
    startRealPL_[id] = profit.value;
    startPL = profit.value;
  }
  Cents dQuota = quota - startQuota;
  Cents dPL = profit.value - *startPL;
  // Either measure alone can fire, so a loss of slReal in quota pauses even when the local profit
  // is unchanged.
  std::string_view basis = absC(dPL) > absC(dQuota) ? "本地输赢" : "额度差";
  logRiskSnapshot(id, basis, startQuota, quota, *startPL, profit.value, tpReal, slReal);
  if (slReal > 0 && (dQuota <= -slReal || dPL <= -slReal)) {
    host_.Log(fmt::format("自动投注: 真实止损触发 id={} pnl额度={} pnl本地={} 阈值=-{}（额度 {}→{} / 本地输赢 {}→{}）", id,
                          FormatCents(dQuota), FormatCents(dPL), FormatCents(slReal), formatBetAmountText(startQuota),
                          formatBetAmountText(quota), FormatCents(*startPL), FormatCents(profit.value)));
    return {true, "真实止损"};
  }
  if (tpReal > 0 && (dQuota >= tpReal || dPL >= tpReal)) {
    host_.Log(fmt::format("自动投注: 真实止盈触发 id={} pnl额度={} pnl本地={} 阈值={}（额度 {}→{} / 本地输赢 {}→{}）", id,
                          FormatCents(dQuota), FormatCents(dPL), FormatCents(tpReal), formatBetAmountText(startQuota),
                          formatBetAmountText(quota), FormatCents(*startPL), FormatCents(profit.value)));
    return {true, "真实止盈"};
  }
  return {false, ""};
}

}  // namespace vo28::betting
