#pragma once
// The take-profit and stop-loss check of the bet runner, with its window-wide baselines
// (quota, real and simulated profit when betting started) and the 3 s real-profit cache.
// Amounts are whole cents.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "betting/runner_host.h"
#include "core/context.h"
#include "core/money.h"
#include "core/time_source.h"
#include "model/account.h"

namespace vo28::db {
class DB;
}

namespace vo28::betting {

// The profit of one settled order: lottery type, key code, open result, amount, odds text.
// Nothing when the draw or the order cannot be settled.
using OrderProfitFn = std::function<std::optional<Cents>(std::string_view lotteryType, std::string_view keyCode,
                                                         std::string_view openResult, Cents amount,
                                                         std::string_view odds)>;
// The summed profit of the account's simulated records of a lottery type.
using SimProfitFn = std::function<Result<Cents>(const Context&, std::int64_t id, std::string_view lotteryType)>;

// A limit text read as cents; blank or unreadable is 0 (off).
Cents parseNumOrZero(std::string_view text);
// No decimals for a whole amount, else two ("1000", "899.50").
std::string formatBetAmountText(Cents c);

class RiskMonitor {
 public:
  RiskMonitor(db::DB* db, RunnerHost& host, TimeSource& ts) : db_(db), host_(host), ts_(ts) {}

  void SetOrderProfit(OrderProfitFn f) { orderProfit_ = std::move(f); }
  void SetSimProfit(SimProfitFn f) { simProfit_ = std::move(f); }

  // (true, reason) when a limit is reached: "模拟止损", "模拟止盈", "真实止损", "真实止盈".
  std::pair<bool, std::string> shouldPauseByRisk(const Context& ctx, std::string_view lotteryType,
                                                 const model::Account& acc);
  // The local profit of the account's settled real orders, each settled with the rules of its
  // own lottery type; cached 3 s. An error when the query fails or no settlement rule is set.
  Result<Cents> currentRealProfit(const Context& ctx, std::int64_t id);

  // Baselines taken when betting starts (and by the market-hours resume). A missing
  // simulated profit keeps the stored baseline. A missing quota (none read yet: blank) or a
  // missing real profit (the query failed) drops its baseline: the first check that reads it
  // takes the baseline, and that measure is not checked until then (a quota of 0 taken as the
  // start would turn the first quota read into a take-profit on the whole balance).
  void SetBaselines(std::int64_t id, std::optional<Cents> quota, std::optional<Cents> realPL,
                    std::optional<Cents> simPL);
  void ForgetBaselines(std::int64_t id);
  // Drops the monitor-line value and the profit cache of the account (plan reset).
  void ForgetCaches(std::int64_t id);

 private:
  void logRiskSnapshot(std::int64_t id, std::string_view basis, Cents startQuota, Cents quota, Cents startPL,
                       Cents pl, Cents takeProfit, Cents stopLoss);
  db::DB* db_;
  RunnerHost& host_;
  TimeSource& ts_;
  OrderProfitFn orderProfit_;
  SimProfitFn simProfit_;
  std::mutex mu_;  // baselines and the monitor-line values
  std::map<std::int64_t, Cents> startQuota_, startRealPL_, startSimPL_, pnlLogged_;
  std::mutex cacheMu_;
  std::map<std::int64_t, std::pair<SteadyTime, Cents>> realPLCache_;
};

}  // namespace vo28::betting
