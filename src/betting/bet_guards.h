#pragma once
// The double-bet guards: whether an account already bet on an issue (per plane, or the issue
// as a whole). Three sources answer: the in-memory placed set, the order log (real rows) and
// the send records of the confirm-bet step; simulated accounts are checked against their
// simulated records. Every query failure counts as placed for the pass.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "betting/placed_set.h"
#include "betting/send_ledger.h"
#include "core/context.h"
#include "core/error.h"
#include "model/account.h"

namespace vo28::db {
class DB;
}

namespace vo28::betting {

class BetGuards {
 public:
  BetGuards(db::DB* db, PlacedSet& placed, SendLedger& ledger, std::function<void(std::string)> log)
      : db_(db), placed_(placed), ledger_(ledger), log_(std::move(log)) {}

  // Whether the order log, the send records or the placed set cover the issue: every given
  // plane, or the issue as a whole without planes. A failed query answers true with the error.
  Result<bool> hasAutoBetOrderForIssuePlanesE(const Context& ctx, std::int64_t id, std::string_view lotteryType,
                                              std::string_view issue, const std::vector<std::string>& planes);
  // The per-plane guard that looks at the bet environment.
  Result<bool> betIssuePlacedE(const Context& ctx, std::string_view lotteryType, std::string_view issue,
                               std::string_view plane, const model::Account& acc);
  // Whether every one of `planes` is placed (the issue as a whole when empty).
  Result<bool> requiredPlanesPlacedE(const Context& ctx, std::string_view lotteryType, std::string_view issue,
                                     const std::vector<std::string>& planes, const model::Account& acc);
  // The simulated-records version; a failed query answers true.
  bool simPlanePlaced(const Context& ctx, std::int64_t id, std::string_view lotteryType, std::string_view issue,
                      std::string_view plane);

  PlacedSet& Placed() { return placed_; }
  SendLedger& Ledger() { return ledger_; }

 private:
  void log(std::string line) {
    if (log_) log_(std::move(line));
  }
  db::DB* db_;
  PlacedSet& placed_;
  SendLedger& ledger_;
  std::function<void(std::string)> log_;
};

// The plane of the manual bets of the online-bet page. Those bets are not in the order log
// and are no part of the automatic betting: their claims never count as "the issue is
// placed" for a placer.
inline constexpr std::string_view kManualBetPlane = "online";

// The SQL condition of "this stored row belongs to the issue" (binds: issue trimmed,
// normalized, normalized).
inline constexpr const char* kIssueMatchSQL =
    "(TRIM(issue) = ? OR (TRIM(issue) <> '' AND ? <> '' AND CAST(TRIM(issue) AS INTEGER) = CAST(? AS INTEGER)))";

}  // namespace vo28::betting
