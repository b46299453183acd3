#pragma once
// Random picks of the random plan: how many codes of each category, which codes, and the
// amount of each, drawn from the plan's pools and ranges; the amount floor of a code; the
// one-line item summary of every placer.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/money.h"
#include "model/random_plan.h"
#include "plans/plan_types.h"
#include "plans/random_pick_fwd.h"
#include "plans/random_source.h"

namespace vo28::plans {

// Amount kinds of the plan's per-kind ranges.
enum AmountKind : int {
  kKindNone = 0,
  kKindTwoSide = 1,
  kKindSpecial = 2,
  kKindCombo = 3,
  kKindSum = 4,
  kKindLHH = 5,
  kKindDigits = 6,
  kKindSingleTwoSide = 7,
};

int randomBetAmountKindForCode(std::string_view code);

// One amount of the kind, drawn from the kind's range (else the plan-wide range) and written
// as the plan wants it: whole numbers, or two decimals. "10" for an unreadable range.
std::string randomBetPickAmount(int kind, const model::RandomPlanConfig& plan, RandomSource& rnd);

// The floor of a code: its kind's minimum when above 0, else the plan's minimum when above 0,
// else 0.
Cents randomBetMinAmountForCode(std::string_view code, const model::RandomPlanConfig& plan);
// The amount a map, sum or same-number item gets: the floor of its code, 1 when it has none,
// in the shortest plain decimal.
std::string minItemAmount(std::string_view code, const model::RandomPlanConfig& plan);

struct SegmentCount {
  bool off = false;
  int count = 0;
};
// A count drawn uniformly between the two bounds (either order, negatives raised to 0);
// off when both are 0.
SegmentCount segmentCount(long long min, long long max, RandomSource& rnd);

// The codes (trimmed, upper-cased) that have odds, in the given order; duplicates stay.
std::vector<std::string> codesWithOdds(const std::vector<std::string>& codes, const OddsMap& odds);

// Up to n distinct entries, in the order of a random permutation.
std::vector<std::string> pickNRandomDistinct(const std::vector<std::string>& list, int n, RandomSource& rnd);

// The pool's codes of the four main categories (双面, 特殊, 组合, 和值), each in its fixed order.
std::vector<std::vector<std::string>> splitMainPoolCategories(const std::vector<std::string>& pool);

// The plan's single pool, trimmed and upper-cased.
std::vector<std::string> singlePoolSet(const model::RandomPlanConfig& plan);

// The random items of the main plane; no items (and no error) when nothing can be drawn.
Result<Items> buildMainRandomBetItems(const OddsMap& odds, const model::RandomPlanConfig& plan, RandomSource& rnd,
                                      const LogFn& log);

// The random items of the single-ball plane; `fixed` (may be null) keeps last issue's codes
// per ball. The only error is the same-number builder's.
Result<Items> buildSingle13RandomBetItemsFixed(const OddsMap& odds, const FixedNumbers* fixed,
                                               const model::RandomPlanConfig& plan, RandomSource& rnd,
                                               const LogFn& log);

// "大(DX1)×10@1.98; ..." cut with "…" once it passes 1500 bytes.
std::string formatRandomBetItemsLog(const Items& items);

}  // namespace vo28::plans
