#pragma once
// The durable record of every confirm-bet, written before the request leaves. A claim that
// is not "failed" means the site may hold the order: the guards count it as placed, so a
// crash, a kill or a lost answer between the send and the order-log write never leads to a
// second send of the same account, lottery type, issue and plane.

#include <cstdint>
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
  Result<bool> Claim(const Context& ctx, const SendKey& key, std::string_view betNum,
                     const std::vector<api::ConfirmBetItem>& items);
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
  };
  // The account's claims of the last 24 hours left sending or unknown, oldest first.
  Result<std::vector<OpenClaim>> OpenClaims(const Context& ctx, std::int64_t accountID);
  // The accounts that have such claims.
  Result<std::vector<std::int64_t>> AccountsWithOpenClaims(const Context& ctx);
  // Settles a claim that is still sending or unknown, in the caller's transaction; false when
  // it is no longer open (another path settled it).
  static Result<bool> SettleOpen(db::Tx& tx, const SendKey& key, SendState state, std::string_view detail);
  Result<bool> SettleOpen(const Context& ctx, const SendKey& key, SendState state, std::string_view detail);
  // Whether the account's draw of that issue is stored with its result.
  Result<bool> IssueDrawn(const Context& ctx, std::int64_t accountID, std::string_view lotteryType,
                          std::string_view issue);

  // The detail of a claim that was looked for in both lists after its draw and not found.
  static constexpr std::string_view kNotFoundAfterDraw = "not found after draw";

 private:
  db::DB* db_;
};

}  // namespace vo28::betting
