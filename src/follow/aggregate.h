#pragma once
// Follow/reverse aggregation: the current bets of one followed person turned into amounts
// per member-site key code, copied ("follow") or turned into the opposite bets ("reverse")
// and scaled by the person's ratio. Every person of a pass adds into one shared target, so
// equal key codes of several orders and persons become one amount.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/placebet.h"
#include "core/money.h"

namespace vo28::follow {

// One source order as the aggregation takes it.
struct CfgOrderLite {
  std::string GameType;
  std::string PlayType;
  std::string PlaySubtype;
  std::string PlayPath;
  std::string BetAmount;  // decimal text in the platform's money
  std::string KeyCode;    // set when the source already speaks in key codes (agent members)
};

// (game type, play type, subtype, path) -> one key code or "".
using CodeMapper = std::function<std::string(std::string_view, std::string_view, std::string_view, std::string_view)>;

// Key code (upper-case) -> local odds row; a code is placeable only when it is here.
using OddsMap = std::map<std::string, api::PlaceBetOddsRow, std::less<>>;
// Key code -> amount.
using AmountMap = std::map<std::string, Cents, std::less<>>;

// No real bet comes near this (100,000,000.00): a source amount above it is refused when it
// is read, and so is an addition that would take a code's followed total past it, so no
// total ever wraps. Both are noted in MapStats::OverLimit for the placers' log lines.
inline constexpr Cents kMaxFollowedAmount = 10'000'000'000;

struct CodeMerge {
  int Count = 0;
  Cents Sum = 0;
  std::vector<Cents> Parts;  // the first 8 amounts only
};

// What one aggregation (or, merged, a whole pass) did, for the placers' log lines.
struct MapStats {
  int Orders = 0;      // orders with a positive scaled amount
  int Mapped = 0;      // orders that added to at least one placeable code
  std::vector<std::string> NoCode;  // unmapped orders "game/play/subtype" (12 per aggregation)
  std::vector<std::string> NoOdds;  // codes without local odds (12 per aggregation)
  int SkippedSum = 0;  // sum bets, never followed
  std::map<std::string, CodeMerge> Merged;
  // Amounts refused at the ceiling: "<what> <amount>", an order's type fields or key code
  // for a source amount, the code for a total (12 per aggregation).
  std::vector<std::string> OverLimit;

  void noteMerged(std::string_view code, Cents amount);
  void noteNoOdds(std::string_view code);
  void noteNoCode(const CfgOrderLite& o);
  void noteOverLimit(std::string what, Cents amount);
  void merge(const MapStats& other);
  // "ZH7 ← 2笔(5+10)=15" for each code that merged more than one order, in byte order,
  // at most `limit` of them when the limit is positive.
  std::vector<std::string> mergeLogLines(int limit) const;
};

inline constexpr int kMergePartsKept = 8;
inline constexpr int kStatListCap = 12;

// Adds the orders of one person into `target` in mode "follow" or "reverse" (anything but
// "reverse" follows), each amount scaled by the ratio (millionths of a percent). No amount
// above kMaxFollowedAmount is read and no code's total passes it.
MapStats aggFollowReverseOrders(const std::vector<CfgOrderLite>& orders, std::string_view mode,
                                const CodeMapper& mapper, const OddsMap& odds, AmountMap& target,
                                std::int64_t ratio_micros);

// The key codes an order stands for in the mode, from its type fields.
std::vector<std::string> mvMapOrderToCodes(std::string_view game_type, std::string_view play_type,
                                           std::string_view play_subtype, std::string_view play_path,
                                           const CodeMapper& mapper, std::string_view mode);
// The codes a reversed bet on `code` goes to: the opposite side of a ball, the two other
// colours, the other code of a two-sided pair; none for sums, combinations, digits, the
// tie, the triple and anything else.
std::vector<std::string> reverseCodesFor(std::string_view code);
// The two-sided opposite (ZH7/ZH10, ZH8/ZH9, DX1/DX2, DS3/DS4, JDX5/JDX6, LHH_H/LHH_L), or "".
std::string reverseTwoSideCode(std::string_view code);

// Two decimals, trailing zeros and point removed; "0" for an empty result.
std::string trimMergeAmount(Cents amount);

// The placers' log line of the refused amounts ("" when none): `source` names the platform.
std::string overLimitLogLine(std::string_view source, const MapStats& st);

}  // namespace vo28::follow
