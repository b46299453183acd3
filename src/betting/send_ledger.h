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

#include "core/context.h"
#include "core/error.h"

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

class SendLedger {
 public:
  explicit SendLedger(db::DB* db) : db_(db) {}

  // True when this caller now holds the claim and may send; false when an earlier claim that
  // did not fail exists. A failed claim is taken over. Without a database: an error.
  Result<bool> Claim(const Context& ctx, const SendKey& key, std::string_view betNum);
  Error Finish(const Context& ctx, const SendKey& key, SendState state, std::string_view detail);
  std::optional<SendState> StateOf(const Context& ctx, const SendKey& key);
  // The planes of the issue with a claim that did not fail ("" for a whole-issue claim).
  Result<std::set<std::string>> ClaimedPlanes(const Context& ctx, std::int64_t id, std::string_view lotteryType,
                                              std::string_view issue);

 private:
  db::DB* db_;
};

}  // namespace vo28::betting
