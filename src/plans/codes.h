#pragma once
// The code lists every plan reader shares (default pools), the planes of an issue and the
// readiness test of a plan.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "model/random_plan.h"

namespace vo28::plans {

inline constexpr std::string_view kPlaneMain = "main";
inline constexpr std::string_view kPlaneSingle13 = "single13";

// The 11 two-sided, extreme, combination and triple codes of the main plane, site order.
const std::vector<std::string>& randomBetSpecCodeOrder();
// HZ1..HZ28 followed by randomBetSpecCodeOrder: the default main pool (39 codes).
const std::vector<std::string>& randomBetAllMainCodes();
// LHH_L, LHH_H, LHH_HE, then per ball the ten digits and big, small, odd, even (45 codes).
const std::vector<std::string>& single13CodeOrder();

// A stored plan read with the two default pools.
model::RandomPlanConfig parsePlan(std::string_view stored);

// Whether the plan can bet at all (start of betting and the plan pages' save).
bool randomBetConfigReady(const model::RandomPlanConfig& plan);

// "single13" for codes beginning B1, B2, B3 or LHH (trimmed, upper-cased), else "main".
std::string betPlaneOfKeyCode(std::string_view code);
// "单球1-3" for single13, "主势盘" for main.
std::string betPlaneLabel(std::string_view plane);
// The labels joined by " + ".
std::string betPlaneLabelList(const std::vector<std::string>& planes);

// The planes an issue is bet on: single13 alone in the ladder and map modes, else main then
// single13 by the pools. Both pools empty: "预案未启用主势盘或单球玩法池".
Result<std::vector<std::string>> randomBetPlanesForIssue(const model::RandomPlanConfig& plan);

}  // namespace vo28::plans
