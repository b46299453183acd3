#pragma once
// Why an account's betting stopped (stored with the Beijing time of day), and the plan reset
// of the end of betting and of an account's deletion.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "betting/risk.h"
#include "betting/runner_host.h"
#include "betting/trigger.h"
#include "core/context.h"
#include "repo/app_setting.h"

namespace vo28::db {
class DB;
}

namespace vo28::betting {

inline constexpr std::string_view kPauseReasonPrefix = "bet_pause_reason:";

// Stores "<reason>@HH:MM" (Beijing); nothing for a blank reason, an id of 0 or less or
// without a store. Write errors are ignored.
void setBetPauseReason(const Context& ctx, repo::AppSettingRepository* settings, std::int64_t id,
                       std::string_view reason);
void clearBetPauseReason(const Context& ctx, repo::AppSettingRepository* settings, std::int64_t id);
// Account id → stored value (blank values and keys without a positive id left out).
std::map<std::int64_t, std::string> loadBetPauseReasons(const Context& ctx, db::DB* db);

class PlanReset {
 public:
  PlanReset(db::DB* db, repo::AppSettingRepository* settings, RunnerHost& host, DelayGate& gate, RiskMonitor& risk)
      : db_(db), settings_(settings), host_(host), gate_(gate), risk_(risk) {}

  // Blanks the plan-state keys and drops the account's delay-gate entries and risk caches.
  void clearBetPlansForAccount(const Context& ctx, std::int64_t id);
  // (real orders voided, simulated records voided).
  std::pair<std::int64_t, std::int64_t> voidUnsettledOrdersForAccount(const Context& ctx, std::int64_t id);
  // Both, a log line when something was voided, and a refresh of the home tables.
  void resetAccountBettingPlan(const Context& ctx, std::int64_t id, std::string_view label);

 private:
  db::DB* db_;
  repo::AppSettingRepository* settings_;
  RunnerHost& host_;
  DelayGate& gate_;
  RiskMonitor& risk_;
};

}  // namespace vo28::betting
