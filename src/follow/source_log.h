#pragma once
// The source-order log: every current-issue order of a followed TG or partner user, kept once
// in external_bet_orders, which the follow report compares with our own orders. Beside it,
// per betting account, the member-site issue the account first took an order up for
// (followed_source_orders): an order still young enough to look current in the account's
// next issue is never followed a second time, and an account that sees an order only after
// its own issue changed still follows it once, whatever other accounts did.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace vo28::db {
class DB;
}

namespace vo28::follow {

class Host;

// One source order handed over by a runner.
struct ExternalBetRow {
  std::int64_t PlatformUserID = 0;  // the writer takes the user from its own argument
  std::string Account;
  std::string GameCode;
  std::string Issue;  // the order's own issue; the writer stores the pass's platform issue
  std::string OrderNo;
  std::string GameType;
  std::string PlayType;
  std::string PlaySubtype;
  std::string PlayPath;
  std::string BetAmount;
  std::string PlayItemRate;
  std::string CreatedAtRaw;
};

// "no:<order number>" for a real order number (not blank, not "0"), else
// "k:user|issue|game|play|subtype|amount|time|path". The issue is the order's own when it
// names one (so the key stays the same while the pass's platform issue moves on), else the
// pass's platform issue.
std::string externalBetDedupeKey(std::int64_t platform_user_id, std::string_view platform_issue,
                                 std::string_view order_no, const ExternalBetRow& row);

// "TG投注" for "tg", "岚峪投注" for "mv", "全部" otherwise.
std::string followSourceLabel(std::string_view source);

// What became of one save.
struct SaveOutcome {
  int inserted = 0;  // rows new to the log
  // Per row (same order as the input): false when the betting account already took the
  // order up for another member-site issue, so it must not count toward this issue's target.
  // True when the log could not be read (a failure is logged; the order is then judged by
  // its time as before).
  std::vector<bool> counts_here;
  // Per row: the order's dedupe key (the same order reported twice in a pass has one key).
  std::vector<std::string> keys;
};

// How long an account's take-up of an order is kept: far longer than an order can look
// current (its issue, or 10 minutes of age).
inline constexpr std::chrono::hours kTakeUpKeep{24};

// Stores the rows once each (source, dedupe key) in the log and once each per betting
// account (`betting_account_id`, with this pass's member-site issue); take-ups older than
// kTakeUpKeep of that account go. Failures are logged through the host and never stop the
// caller. After new log rows the follow report is asked to refresh.
SaveOutcome saveExternalBetOrders(const Context& ctx, db::DB* db, Host* host, std::string_view source,
                                  std::int64_t betting_account_id, std::int64_t platform_user_id,
                                  std::string_view account, std::string_view game_code,
                                  std::string_view platform_issue, std::string_view site_issue,
                                  const std::vector<ExternalBetRow>& rows);

}  // namespace vo28::follow
