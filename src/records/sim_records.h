#pragma once
// The records of simulated accounts (sim_bet_records): every placer of a simulated account
// writes its items here instead of sending them, and they are settled locally against the
// stored draws with the betting rules. A pending record has a blank hit_status; settling
// writes hit_status, profit and resolved_at once.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/placebet.h"
#include "betting/send_ledger.h"
#include "core/context.h"
#include "core/error.h"
#include "core/money.h"
#include "records/host.h"

namespace vo28::db {
class DB;
class Tx;
}

namespace vo28::records {

// Source labels written into bet_mode by the placers.
inline constexpr std::string_view kSourceRandomPlan = "随机投注";
inline constexpr std::string_view kSourceTG = "TG投注";
inline constexpr std::string_view kSourcePartner = "岚峪投注";
inline constexpr std::string_view kSourceAgentOneToOne = "592会员1托1投注";
inline constexpr std::string_view kSourceAgent = "592会员投注";
inline constexpr std::string_view kSourceAI = "AI预测(AI-Only)";

// Whether a code belongs to the single-ball plane: B1QH.., B2QH.., B3QH.., B1LM_.., B2LM_..,
// B3LM_.. and exactly LHH_L, LHH_H, LHH_HE (trimmed, upper-cased).
bool isSingle13Code(std::string_view keyCode);

class SimRecords {
 public:
  // `db` may be absent: then nothing is written or read.
  SimRecords(db::DB* db, Host& host) : db_(db), host_(host) {}

  // One simulated bet: one pending row per item with a key code, written in one transaction
  // together with the bet's claim (`claim`: account, lottery type, issue, plane and part, as a
  // real bet claims its send), so one simulated bet per key is ever recorded, also when two
  // placings overlap. total_amount is the sum of every item's amount. False, with nothing
  // written, when the key is already claimed. `alsoInTx` (may be empty) writes what else
  // records the bet (its order-log rows, the settings it moves) in the same transaction; its
  // error leaves nothing written. Asks for the current-issue refresh after a write.
  Result<bool> saveSimBetRecordsMeta(const Context& ctx, const betting::SendKey& claim, std::string_view username,
                                     std::string_view sourceLabel, std::string_view followMode,
                                     std::string_view sourceUser, const std::vector<api::ConfirmBetItem>& items,
                                     const std::function<Error(db::Tx&)>& alsoInTx = {});

  // Settles the account's pending records of the lottery type whose draws are stored. Reads
  // the pending issues (from the index of pending rows alone), the draws of those issues and
  // then only the records of the drawn ones; nothing more when none is drawn. All updates in
  // one transaction, each record settled once even when passes overlap.
  Error settleSimBetRecords(const Context& ctx, std::int64_t accountId, std::string_view lotteryType);

  // At start: removes exact duplicates (same account, lottery type, issue, key code, amount,
  // odds, source label, follow mode and source user), keeping the earliest, and never more
  // than the simulated claims account for: a record with a claim of its own stays.
  // Only logs.
  void dedupeSimBetRecords(const Context& ctx);

  // The sum of the profits of the account's records of exactly that lottery type; 0 when
  // there are none or the query fails.
  Cents currentSimProfit(const Context& ctx, std::int64_t accountId, std::string_view lotteryType);

 private:
  db::DB* db_;
  Host& host_;
};

}  // namespace vo28::records
