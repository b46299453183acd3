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
struct ClaimedItem {
  std::string Plane;
  std::string Part;
  std::string KeyCode;
  Cents Amount = 0;
  std::string Odds;
  SendState State;
};

class SendLedger {
 public:
  explicit SendLedger(db::DB* db) : db_(db) {}

  // True when this caller now holds the claim and may send; false when an earlier claim that
  // did not fail exists. A failed claim is taken over. The items are stored with the claim in
  // the same statement, so what may have left is known even when the program dies before the
  // answer. Without a database, or with an amount that is no decimal: an error.
  Result<bool> Claim(const Context& ctx, const SendKey& key, std::string_view betNum,
                     const std::vector<api::ConfirmBetItem>& items);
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

 private:
  db::DB* db_;
};

}  // namespace vo28::betting
