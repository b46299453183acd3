#pragma once
// Position-sum plans (sumbet1, sumbet2): digits derived from recent draws, bought on single
// balls either as rolling lines (one ladder level higher every issue until the ball shows a
// line's digit) or recomputed every issue.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money.h"
#include "model/random_plan.h"
#include "model/sumbet.h"
#include "plans/martingale.h"
#include "plans/plan_types.h"

namespace vo28::plans {

// The label of a slot ("p0a" → "上期百位"); any other text comes back trimmed.
std::string sumBetSlotLabel(std::string_view slot);
// The slot's value in the draws, -1 when it has none.
int sumBetSlotValueForLog(std::string_view slot, const std::vector<Draw>& draws);
// Every pick on all chosen balls.
void forceAllBalls(std::vector<model::SumBetPick>& picks);
// An entry is not blank.
bool hasAnyNumberSet(const std::vector<std::string>& entries);

// The picks of the mode from the plan's rules and number tables.
std::vector<model::SumBetPick> sumBetPicksFor(const std::vector<Draw>& draws, std::string_view mode,
                                              const model::RandomPlanConfig& plan);

// Per-issue items (every item at its code's floor amount).
Items buildSumBetItems(const OddsMap& odds, const std::vector<Draw>& draws, std::string_view mode,
                       const model::RandomPlanConfig& plan, const LogFn& log);

// One new line per rule and ball of this issue's picks, codes only where the odds map has them.
std::vector<SumBetLine> buildSumBetNewLines(const OddsMap& odds, const std::vector<Draw>& draws, std::string_view mode,
                                            std::string_view issue, const model::RandomPlanConfig& plan);
// The lines carried to the next issue by the newest draw (a, b, c).
std::vector<SumBetLine> sumBetLinesNext(const std::vector<SumBetLine>& old, int a, int b, int c,
                                        const std::vector<SumBetLine>& fresh, std::size_t ladder_len);
bool sumBetLineHit(const SumBetLine& line, int a, int b, int c);
// The digit after the first "QH" of the code.
std::optional<int> keyCodeDigit(std::string_view code);
// Items of the lines at their ladder levels.
Items buildSumBetLineItems(const std::vector<SumBetLine>& lines, const OddsMap& odds, const std::vector<Cents>& ladder);

std::string sumBetLinesLog(const std::vector<SumBetLine>& lines, const std::vector<Cents>& ladder);
std::string sumBetDrawsLog(const std::vector<Draw>& draws);
std::string ballListLabel(const std::vector<long long>& balls);

}  // namespace vo28::plans
