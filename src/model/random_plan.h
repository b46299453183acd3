#pragma once
// The bet plan of an account (random-bet and AI accounts): code pools, pick counts, amount
// ranges, martingale ladders, maps, sum-bet rules and single balls. Stored as JSON text; the
// plan builders bet by it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "model/sumbet.h"

namespace vo28::model {

// Plan modes (values of RandomPlanConfig::BetMode).
inline constexpr std::string_view kBetModeRandom = "random";
inline constexpr std::string_view kBetModeMartingale = "martingale";
inline constexpr std::string_view kBetModeOpenMap = "openmap";
inline constexpr std::string_view kBetModeLHMap = "lhmap";
inline constexpr std::string_view kBetModeSumBet1 = "sumbet1";
inline constexpr std::string_view kBetModeSumBet2 = "sumbet2";

// The zero record is the "empty" plan a stored JSON is read into; the defaults come from
// DefaultRandomPlanConfig. Comments give the JSON key.
struct RandomPlanConfig {
  bool UseMain = false;        // useMain
  bool UseSingle13 = false;    // useSingle13
  std::string AmountMin;       // amountMin: decimal text
  std::string AmountMax;       // amountMax
  bool AmountInteger = false;  // amountInteger: whole amounts, else two decimals
  long long AmountStep = 0;    // amountStep: 0 = any amount in the range
  bool MartingaleEnabled = false;                 // martingaleEnabled
  std::vector<std::string> MartingaleAmounts;     // martingaleAmounts: first level first
  std::map<std::string, std::vector<std::string>> MartingaleAmountsByMode;  // martingaleAmountsByMode
  std::map<std::string, std::vector<std::vector<std::string>>> MapsByMode;  // mapsByMode
  bool MartingaleFixedNumber = false;   // martingaleFixedNumber
  bool MartingaleOnWin = false;         // martingaleOnWin
  bool SameNumberAcrossBalls = false;   // sameNumberAcrossBalls
  std::string BetMode;                  // betMode: empty = EffectiveBetMode decides
  long long MartingalePickCount = 0;    // martingalePickCount
  std::vector<std::string> SumBetMap;   // sumBetMap: entry k = digits to buy for sum digit k
  std::vector<SumBetRule> SumBetRules;  // sumBetRules: none = the six default rules
  bool SumBetNoRoll = false;            // sumBetNoRoll
  std::vector<std::string> SumBetMap2;  // sumBetMap2
  std::vector<std::vector<std::string>> OpenBuyMap;  // openBuyMap: row = ball, column = digit shown
  std::string AmountTwoSideMin, AmountTwoSideMax;              // amountTwoSideMin/Max
  std::string AmountSpecialMin, AmountSpecialMax;              // amountSpecialMin/Max
  std::string AmountComboMin, AmountComboMax;                  // amountComboMin/Max
  std::string AmountSumMin, AmountSumMax;                      // amountSumMin/Max
  std::string AmountLHHMin, AmountLHHMax;                      // amountLhhMin/Max
  std::string AmountDigitsMin, AmountDigitsMax;                // amountDigitsMin/Max
  std::string AmountSingleTwoSideMin, AmountSingleTwoSideMax;  // amountSingleTwoSideMin/Max
  std::vector<std::string> MainPool;    // mainPool
  std::vector<std::string> SinglePool;  // singlePool
  std::vector<long long> SingleBalls;   // singleBalls: positions 1 to 3
  long long TwoSideMin = 0, TwoSideMax = 0;              // twoSideMin/Max
  long long LHHMin = 0, LHHMax = 0;                      // lhhMin/Max
  long long SpecialMin = 0, SpecialMax = 0;              // specialMin/Max
  long long ComboMin = 0, ComboMax = 0;                  // comboMin/Max
  long long SumMin = 0, SumMax = 0;                      // sumMin/Max
  long long DigitsPosMin = 0, DigitsPosMax = 0;          // digitsPosMin/Max
  long long SingleTwoSideMin = 0, SingleTwoSideMax = 0;  // singleTwoSideMin/Max

  bool operator==(const RandomPlanConfig&) const = default;
};

// The plan a new account starts with, over copies of the two pools.
RandomPlanConfig DefaultRandomPlanConfig(const std::vector<std::string>& main_pool,
                                         const std::vector<std::string>& single_pool);

// Reads a stored plan. A blank text, "{}", text that is not JSON or JSON that does not fit
// the record give the defaults over the two pools; otherwise exactly what the JSON holds
// (absent keys stay empty). Never fails.
RandomPlanConfig ParseRandomPlanConfig(std::string_view text,
                                       const std::vector<std::string>& main_pool,
                                       const std::vector<std::string>& single_pool);

// The compact JSON form: keys in field order, optional keys left out when empty.
Result<std::string> MarshalRandomPlanConfig(const RandomPlanConfig& cfg);

// Each of 1, 2, 3 at most once, ascending; other values dropped.
std::vector<long long> NormalizeSingleBalls(const std::vector<long long>& balls);

// The plan mode the builders follow: BetMode when it is a known mode, else by the maps and
// the martingale switch.
std::string EffectiveBetMode(const RandomPlanConfig& cfg);

// The operator-facing label of a plan mode; unknown and empty modes read as "random".
std::string BetModeLabel(std::string_view mode);

// The default plan over the default pools, as JSON (stored for a new account without a plan).
Result<std::string> DefaultRandomBetConfigJSON();

// The default pools: 39 main-plane codes (sums, two-sided, specials, combinations; no
// colours) and 45 single-ball-plane codes (dragon/tiger/tie, then every ball's digits and
// big/small/odd/even).
std::vector<std::string> defaultRandomMainCodes();
std::vector<std::string> defaultRandomSingleCodes();
// The code of slot 0-13 of a ball in the default single pool; empty for another slot.
std::string single13BallCodeForDefault(int ball, int slot);

}  // namespace vo28::model
