// Any bytes as a reply of the bot or partner platform (users, current-issue orders one user at
// a time or in batches), the orders followed or reversed into one target as the placers do.
// The first byte picks the reply, the mode and how many persons add the same orders; the
// second the ratio. What the target holds is only known key codes with local odds, each
// amount above 0 and at most the ceiling; a ratio read from a user's text is above 0.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/keycodes.h"
#include "api/platform_records.h"
#include "follow/aggregate.h"
#include "follow/helpers.h"

namespace {

using namespace vo28;

const follow::OddsMap& odds() {
  static const follow::OddsMap m = [] {
    follow::OddsMap o;
    for (const auto& c : api::placeBetKeyCodeOrder()) o[c] = {c, "", "1.98"};
    for (const auto& c : api::single13CodeOrder()) o[c] = {c, "", "9.5"};
    o.erase("SB3");  // a code without local odds
    return o;
  }();
  return m;
}

template <class Order>
follow::CfgOrderLite lite(const Order& o) {
  return {o.GameType, o.PlayType, o.PlaySubtype, o.PlayPath, o.BetAmount, ""};
}

void check(const follow::AmountMap& target) {
  for (const auto& [code, amount] : target) {
    if (!odds().count(code)) std::abort();
    if (amount <= 0 || amount > follow::kMaxFollowedAmount) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t pick = data[0];
  static const char* const kRatios[] = {"100", "50%", "10000", "0.01", "1e12", "33.333333", "", "-5"};
  const std::int64_t ratio = follow::parseRatioMicros(kRatios[data[1] % 8]);
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string mode = (pick & 8) ? "reverse" : "follow";
  const int persons = 1 + ((pick >> 4) & 3);

  std::vector<follow::CfgOrderLite> orders;
  bool tg = true;
  switch (pick & 7) {
    case 0: {
      api::ExternalCurrentIssueBetsResponse r;
      if (api::DecodeExternalCurrentIssueBetsResponse(body, r)) return 0;
      for (const auto& o : r.BetOrders) orders.push_back(lite(o));
      break;
    }
    case 1: {
      api::ExternalCurrentIssueBatchResponse r;
      if (api::DecodeExternalCurrentIssueBatchResponse(body, r)) return 0;
      for (const auto& u : r.Results) {
        for (const auto& o : u.BetOrders) orders.push_back(lite(o));
      }
      break;
    }
    case 2: {
      api::ExternalMurvaledBetsResponse r;
      if (api::DecodeExternalMurvaledBetsResponse(body, r)) return 0;
      for (const auto& o : r.BetOrders) orders.push_back(lite(o));
      tg = false;
      break;
    }
    case 3: {
      api::ExternalMurvaledBatchResponse r;
      if (api::DecodeExternalMurvaledBatchResponse(body, r)) return 0;
      for (const auto& u : r.Results) {
        for (const auto& o : u.BetOrders) orders.push_back(lite(o));
      }
      tg = false;
      break;
    }
    default: {
      api::ExternalUsersResponse r;
      if (api::DecodeExternalUsersResponse(body, r)) return 0;
      for (const auto& u : r.List) {
        for (const std::string* text : {&u.RebateRatio, &u.USDTBalance, &u.CommissionBalance, &u.Username}) {
          const std::int64_t micros = follow::parseRatioMicros(*text);
          if (micros <= 0 || micros > 1'000'000'000'000'000'000) std::abort();
        }
      }
      return 0;
    }
  }
  follow::AmountMap target;
  follow::MapStats all;
  for (int i = 0; i < persons; ++i) {
    all.merge(follow::aggFollowReverseOrders(orders, mode,
                                             tg ? follow::tgCodeByTypeAndSubtype : follow::mvCodeByTypeAndSubtype,
                                             odds(), target, ratio));
    check(target);
  }
  if (all.Orders > static_cast<int>(orders.size()) * persons) std::abort();
  return 0;
}
