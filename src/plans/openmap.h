#pragma once
// The open-buy map (开什么投什么: the digit a ball showed last issue selects the digits to buy
// on that ball) and the dragon/tiger map (the digit shown selects dragon, tiger or both).
// Both are 3 × 10 grids of cell texts in the plan.

#include <string>
#include <string_view>
#include <vector>

#include "model/random_plan.h"
#include "plans/plan_types.h"

namespace vo28::plans {

using MapGrid = std::vector<std::vector<std::string>>;

// The digits a cell names: a range "3-7", "7~3", "3～7" (bounds kept to 0..9), or every digit
// character of the text ("1,3 5", "12", "3号"), each once, ascending.
std::vector<int> parseOpenBuyDigits(std::string_view cell);

// The grid of the plan's mode from MapsByMode, else OpenBuyMap; in lhmap an empty row 2 or 3
// takes row 1.
MapGrid currentOpenBuyMap(const model::RandomPlanConfig& plan);
// The current map has a non-blank cell.
bool openBuyMapConfigured(const model::RandomPlanConfig& plan);

// Ball 1..3 → its digit in the draw; -1 otherwise.
int openBuyDrawDigit(const Draw& draw, long long ball);

std::vector<int> openBuyMapRow(long long ball, int digit, const model::RandomPlanConfig& plan);

struct OpenBuyCodes {
  std::vector<std::string> codes;
  int missing = 0;
};
OpenBuyCodes openBuyCodes(long long ball, int digit, const OddsMap& odds, const model::RandomPlanConfig& plan);

Items buildOpenBuyMapItems(const OddsMap& odds, const Draw& prev, const model::RandomPlanConfig& plan, const LogFn& log);

// "L", "H", "LH" or "" for the cell at the ball's drawn digit.
std::string openBuyMapSide(long long ball, int digit, const model::RandomPlanConfig& plan);
std::vector<std::string> lhhSides(std::string_view side);
// "B%dLHH_%s" when the odds map holds it, else "LHH_%s" when held, else "".
std::string lhhCodeFor(long long ball, std::string_view side, const OddsMap& odds);
std::string lhhSideLabel(std::string_view side);

Items buildLHHMapItems(const OddsMap& odds, const Draw& prev, const model::RandomPlanConfig& plan, const LogFn& log);

}  // namespace vo28::plans
