#pragma once
// Sum-bet picks: digits found by adding two balls of recent draws (modulo 10), optionally
// turned into other digits through a map. Pure functions; the plan builders turn the picks
// into bets for every issue.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vo28::model {

// One position-sum rule of a plan, stored inside the plan's JSON.
struct SumBetRule {
  std::string Left;   // left: first slot, such as "p0a"
  std::string Right;  // right: second slot
  std::string Balls;  // balls: "1", "2" or "3"; empty or "all" = every chosen ball
  bool Disabled = false;

  bool operator==(const SumBetRule&) const = default;
};

// One digit to buy (in memory only).
struct SumBetPick {
  std::string Label;      // for the log: the two slots' labels, after a map also the map step
  int Code = 0;           // the digit 0 to 9 to buy
  bool AllBalls = false;  // buy the digit on every chosen ball
  bool Fixed = false;
  int Ball = 0;           // the one ball (1 to 3) when AllBalls is false; another value lets the builder choose
  bool Skip = false;      // the map listed no digit for this pick

  bool operator==(const SumBetPick&) const = default;
};

// A slot names one ball of one recent draw: "p" + draw index (0 = latest) + a/b/c.
struct SumBetSlot {
  std::string_view Slot;
  std::string_view Label;
};

// Three balls of one draw (hundreds, tens, units).
using DrawBalls = std::array<int, 3>;

// The fifteen slots offered as a rule's choices, in display order.
const std::vector<SumBetSlot>& SumBetSlots();

// The six rules used when a plan has no rule with both slots filled.
std::vector<SumBetRule> DefaultSumBetRules();

// True for "sumbet1" and "sumbet2" (blanks around and letter case ignored).
bool IsSumBetMode(std::string_view mode);

// The ball that a slot names in `draws` (latest first); none when the slot is malformed
// or names a draw that is not given.
std::optional<int> sumBetSlotValue(std::string_view slot, const std::vector<DrawBalls>& draws);

// The picks of the sum-bet plan modes: one per enabled, readable rule, in rule order.
std::vector<SumBetPick> SumBetPicksByRules(const std::vector<SumBetRule>& rules,
                                           const std::vector<DrawBalls>& draws);

// Replaces each pick by the digits that the map entry of its digit lists.
std::vector<SumBetPick> ApplySumBetMap(const std::vector<SumBetPick>& picks,
                                       const std::vector<std::string>& map);

// The six fixed pair sums of the latest draw (a, b, c) and the one before it (a2, b2, c2).
std::vector<SumBetPick> SumBetPicks(int a, int b, int c, int a2, int b2, int c2);

}  // namespace vo28::model
