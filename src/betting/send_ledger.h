#pragma once
// The durable record of every confirm-bet, written before the request leaves. A claim that
// is not "failed" means the site may hold the order: the guards count it as placed, so a
// crash, a kill or a lost answer between the send and the order-log write never leads to a
// second send of the same account, lottery type, issue and plane.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/placebet.h"
#include "core/context.h"
#include "core/error.h"
#include "core/money.h"

namespace vo28::db {
class DB;
class Tx;
}

namespace vo28::betting {

struct SendKey {
  std::int64_t AccountID = 0;
  std::string LotteryType;
  std::string Issue;
  std::string Plane;  // "" for an issue sent as a whole
  std::string Part;   // a top-up of a follow placer names its part; "" otherwise
};

// One text per claim: two keys give the same text when they name the same claim (the issue
// as a number, the lottery type in any case, blanks around the parts ignored).
std::string ClaimText(const SendKey& k);

// A setting a placed bet moves (a martingale ladder): written with the bet only while the key
// still holds the value it had when the bet was prepared (`Expect`; nothing: the key was
// absent), so a bet found long after its answer was lost never undoes a newer value.
struct SettingOnPlaced {
  std::string Key;
  std::optional<std::string> Expect;
  std::string Value;
};

// What a claim leaves behind once the site is known to hold it: the order-log rows of its
// items and the settings it moves. Kept with the claim, so that whoever settles it as placed
// (the answer, or a look-up after a lost answer or a restart) writes the same, in the same
// transaction.
struct PlacedRecord {
  std::string LotteryType;  // as the order log keeps it
  std::string BetEnv;       // "real" when blank
  std::string FollowMode;
  std::string SourceUser;
  std::vector<SettingOnPlaced> Settings;
};
std::string PlacedRecordJSON(const PlacedRecord& r);
std::optional<PlacedRecord> ParsePlacedRecord(std::string_view json);

// The order-log rows of the items with a key code, on the caller's transaction.
Error InsertOrderRows(db::Tx& tx, std::int64_t accountId, std::string_view lotteryType, std::string_view issue,
                      std::string_view betEnv, std::string_view followMode, std::string_view sourceUser,
                      const std::vector<api::ConfirmBetItem>& items);

// sending: claimed, the answer not yet read (or the program died); placed: the site took it;
// unknown: the answer was lost; failed: refused by the site or provably never sent.
enum class SendState { Sending, Placed, Unknown, Failed };
std::string_view SendStateCode(SendState s);

// One item of a claim as it was sent: the key code, the amount in cents and the odds text.
// A claim stored before items were kept stands as one entry with `Itemless` set and no code:
// everything of its plane counts as sent.
struct ClaimedItem {
  std::string Plane;
  std::string Part;
  std::string KeyCode;
  Cents Amount = 0;
  std::string Odds;
  SendState State;
  bool Itemless = false;
};

// One item of a claim as the look-up keeps it. `Found`: a look-up found it in the site's lists
// and logged it; `Missing`: the claim was settled without it (not in either list after the
// draw); `AnyOdds`: sent again after the site answered that the odds changed, so the site may
// hold it at odds of its own.
struct LedgerItem {
  api::ConfirmBetItem Item;
  bool Found = false;
  bool Missing = false;
  bool AnyOdds = false;
};

// A claim of an issue with everything the look-up needs.
struct IssueClaim {
  std::int64_t ID = 0;  // order of the claims
  SendKey Key;          // the issue normalised
  std::string SiteIssue;  // the issue as the site wrote it ("" for claims made before it was kept)
  SendState State = SendState::Sending;
  bool Itemless = false;  // stored before items were kept
  std::string ItemsJSON;  // as stored: the look-up's writes are conditional on it
  std::vector<LedgerItem> Items;
};

// The stored text of a claim's items.
std::string LedgerItemsJSON(const std::vector<LedgerItem>& items);

class SendLedger {
 public:
  explicit SendLedger(db::DB* db) : db_(db) {}

  // True when this caller now holds the claim and may send; false when an earlier claim that
  // did not fail exists. A failed claim is taken over. The items are stored with the claim in
  // the same statement, so what may have left is known even when the program dies before the
  // answer. Without a database, or with an amount that is no decimal: an error.
  // `record` (may be null) is what a placed outcome writes, kept with the claim.
  Result<bool> Claim(const Context& ctx, const SendKey& key, std::string_view betNum,
                     const std::vector<api::ConfirmBetItem>& items, const PlacedRecord* record = nullptr);
  // Moves after every claim of the account that may have opened one (in this process, whatever
  // ledger wrote it): a reader of the account's open claims reads again only when it moved, not
  // at every other account's send.
  static std::uint64_t OpenedVersion(std::int64_t accountID);
  // The record kept with the claim, read in the caller's transaction; nothing when the claim
  // has none (or none that reads).
  static Result<std::optional<PlacedRecord>> RecordOf(db::Tx& tx, const SendKey& key);
  // Writes the settings of a record in the caller's transaction, each only while its key
  // still holds what it expects.
  static Error ApplySettings(db::Tx& tx, const std::vector<SettingOnPlaced>& settings);
  // The answer's outcome for a claim still sending; a claim another path settled meanwhile
  // (a look-up after a restart) is left as it is.
  Error Finish(const Context& ctx, const SendKey& key, SendState state, std::string_view detail);
  std::optional<SendState> StateOf(const Context& ctx, const SendKey& key);
  // The planes of the issue with a claim that did not fail ("" for a whole-issue claim).
  Result<std::set<std::string>> ClaimedPlanes(const Context& ctx, std::int64_t id, std::string_view lotteryType,
                                              std::string_view issue);
  // Every item of every claim of that site issue (issue matched as a number after normalising)
  // whose state is sending, unknown or placed; claims of plane `excludePlane` are left out (an
  // empty one leaves none out). Claims written before items were kept have none. One read on
  // the claims' unique index.
  Result<std::vector<ClaimedItem>> SentItems(const Context& ctx, std::int64_t accountID, std::string_view lotteryType,
                                             std::string_view issue, std::string_view excludePlane = "online");

  // A simulated bet's claim, made in the caller's transaction together with its records; it
  // is placed at once (nothing leaves). False when the key holds a claim that did not fail:
  // then nothing may be recorded. Without an issue there is nothing to claim: true.
  static Result<bool> ClaimSimulated(db::Tx& tx, const SendKey& key, const std::vector<api::ConfirmBetItem>& items);

  // Every claim of that site issue that did not fail, any plane, oldest first.
  Result<std::vector<IssueClaim>> IssueClaims(const Context& ctx, std::int64_t accountID, std::string_view lotteryType,
                                              std::string_view issue);
  // Before a send goes again at the site's new odds: its items may be taken at other odds.
  Error MarkOddsChanged(const Context& ctx, const SendKey& key);
  // What a look-up learnt of an open claim, in the caller's transaction: the items (with their
  // found and missing marks) replace `oldItemsJSON`, and the claim becomes `settleTo` when
  // given, else stays open. False, with nothing written, when the claim is no longer open or
  // its items changed meanwhile (another look-up got there first).
  static Result<bool> RecordLookUp(db::Tx& tx, const SendKey& key, std::string_view oldItemsJSON,
                                   const std::vector<LedgerItem>& items, std::optional<SendState> settleTo,
                                   std::string_view detail);
  Result<bool> RecordLookUp(const Context& ctx, const SendKey& key, std::string_view oldItemsJSON,
                            const std::vector<LedgerItem>& items, std::optional<SendState> settleTo,
                            std::string_view detail);

  // A claim left sending or unknown, with its items (amounts as plain decimals).
  struct OpenClaim {
    SendKey Key;
    SendState State = SendState::Sending;
    std::vector<api::ConfirmBetItem> Items;
    // Made longer ago than the site's bet lists reach back (`kListsReach`): it can no longer
    // be looked up there.
    bool TooOld = false;
  };
  // How far back the site's lists of unsettled and settled bets reach.
  static constexpr std::chrono::hours kListsReach{24};
  // The account's claims left sending or unknown, oldest first, however old.
  Result<std::vector<OpenClaim>> OpenClaims(const Context& ctx, std::int64_t accountID);
  // The accounts that have such claims.
  Result<std::vector<std::int64_t>> AccountsWithOpenClaims(const Context& ctx);
  // Settles a claim that is still sending or unknown, in the caller's transaction; false when
  // it is no longer open (another path settled it).
  static Result<bool> SettleOpen(db::Tx& tx, const SendKey& key, SendState state, std::string_view detail);
  Result<bool> SettleOpen(const Context& ctx, const SendKey& key, SendState state, std::string_view detail);
  // The order-log rows of what the site holds of the claim `key` (`items`, under `issue`) with
  // the columns of the claim's record (without one: a real bet of an own plan of
  // `lotteryType`) and the record's settings, in the caller's transaction. A manual claim
  // writes nothing.
  static Error RecordPlaced(db::Tx& tx, const SendKey& key, std::string_view lotteryType, std::string_view issue,
                            const std::vector<api::ConfirmBetItem>& items);
  // One transaction: `settle` records the claim's settlement (or what a look-up learnt of it)
  // and, when it answers true, `RecordPlaced` writes the items. False, with nothing written,
  // when `settle` answers false; an error leaves the claim as it was.
  Result<bool> SettleWithOrders(const Context& ctx, const std::function<Result<bool>(db::Tx&)>& settle,
                                const SendKey& key, std::string_view lotteryType, std::string_view issue,
                                const std::vector<api::ConfirmBetItem>& items);
  // Turns the open claim into placed together with `RecordPlaced` of `items`. False, with
  // nothing written, when the claim is no longer open; an error leaves it open.
  Result<bool> SettlePlaced(const Context& ctx, const SendKey& key, std::string_view detail,
                            std::string_view lotteryType, std::string_view issue,
                            const std::vector<api::ConfirmBetItem>& items);
  // Whether the account's draw of that issue is stored with its result.
  Result<bool> IssueDrawn(const Context& ctx, std::int64_t accountID, std::string_view lotteryType,
                          std::string_view issue);

  // The detail of a claim that was looked for in both lists after its draw and not found.
  static constexpr std::string_view kNotFoundAfterDraw = "not found after draw";

 private:
  db::DB* db_;
};

}  // namespace vo28::betting
