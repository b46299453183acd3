#pragma once
// Follow progress: per betting account and follow kind, the amount already placed on each
// key code of the current issue. A follow placer runs many passes within one issue and places
// only the positive difference between the target and this record. The record lives in
// app_settings, so a restart resumes where it stopped; when it is missing or of another issue
// it is seeded from the account's own stored orders of the issue.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/placebet.h"
#include "core/context.h"
#include "core/error.h"
#include "follow/aggregate.h"
#include "model/account.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AppSettingRepository;
}

namespace vo28::follow {

class Host;

struct BetProgress {
  std::string Issue;       // the issue the record belongs to, trimmed
  AmountMap Codes;         // placed amount per key code (upper-case)
  bool NoDeltaLogged = false;  // "nothing new" was logged for the issue

  bool operator==(const BetProgress&) const = default;
};

inline constexpr std::string_view kTGProgressPrefix = "tg_last_bet_issue";
inline constexpr std::string_view kMVProgressPrefix = "mv_last_bet_issue";
// "tg_last_bet_issue:7", "mv_last_bet_issue:7".
std::string progressKey(std::string_view prefix, std::int64_t account_id);
// "agent_member_bet_progress:7".
std::string agentProgressKey(std::int64_t account_id);

// JSON form {"issue":..., "codes":{code: number}, "no_delta_logged": true (left out when false)}.
std::string encodeBetProgress(const BetProgress& p);

// The record stored under `key` when it belongs to `issue` (trimmed text, compared exactly),
// else a fresh empty record of that issue. Never fails.
BetProgress loadBetProgress(const Context& ctx, repo::AppSettingRepository* settings, std::string_view key,
                            std::string_view issue);
// Stores the record under `key`; the error is for callers that care (the placers do not).
Error saveBetProgress(const Context& ctx, repo::AppSettingRepository* settings, std::string_view key,
                      const BetProgress& p);
// Adds the positive placed amounts, takes over a non-blank issue, clears NoDeltaLogged and saves.
Error addBetProgress(const Context& ctx, repo::AppSettingRepository* settings, std::string_view key,
                     BetProgress& p, const AmountMap& placed, std::string_view issue);

// The account's own stored bets of the issue summed per key code: simulated records for a
// simulated account, real order-log rows otherwise. Empty on any problem (a failed query is
// logged through the host).
AmountMap postedAmountsByCode(const Context& ctx, db::DB* db, Host* host, std::string_view lottery_type,
                              std::string_view issue, const model::Account& account);

// target - posted per code, only the parts above zero (amounts are never taken back).
AmountMap planDelta(const AmountMap& target, const AmountMap& posted);

// One item per code (byte order) with an amount of at least 1 and a local odds row.
std::vector<api::ConfirmBetItem> amountsToItems(const AmountMap& amounts, const OddsMap& odds);

// The placed map of items: code (upper-case) -> amount.
AmountMap placedFromItems(const std::vector<api::ConfirmBetItem>& items);

Cents sumAmounts(const AmountMap& m);

// The amount the per-issue limit is checked against: what the record says is already placed
// on the issue plus what this pass would place. Checking the pass alone would let many small
// passes add up far past the limit.
Cents issueTotalForLimit(const BetProgress& p, const AmountMap& placed);

}  // namespace vo28::follow
