/*
 * Helpers shared by the plan builders: odds look-ups keyed by the trimmed, upper-cased code, ball
 * labels for log lines, the default ball choice and bracketed list formatting.
 */
#include "plans/plan_types.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/format.h"
#include "model/random_plan.h"

namespace vo28::plans {

bool hasOdds(const OddsMap& odds, std::string_view code) {
  // The code is trimmed and upper-cased before the look-up, so ' a1' finds the row 'A1'. A row
  // whose odds are blank counts as having none.
  auto it = odds.find(ToUpperASCII(TrimSpace(code)));
  return it != odds.end() && !TrimSpace(it->second.Odds).empty();
}

std::string oddsText(const OddsMap& odds, std::string_view code) {
  auto it = odds.find(ToUpperASCII(TrimSpace(code)));
  return it == odds.end() ? std::string() : std::string(TrimSpace(it->second.Odds));
}

std::string singleBallLabel(long long n) {
  switch (n) {
    case 1: return "第一球(百位)";
    case 2: return "第二球(十位)";
    case 3: return "第三球(个位)";
    case 4: return "龙";
    case 5: return "虎";
    default: return "第?球";
  }
}

std::string singleBallLabelList(const std::vector<long long>& balls) {
  std::string out;
  for (std::size_t i = 0; i < balls.size(); ++i) {
    if (i) out += ",";
    out += singleBallLabel(balls[i]);
  }
  return out;
}

std::vector<long long> chosenBalls(const std::vector<long long>& single_balls) {
  auto balls = model::NormalizeSingleBalls(single_balls);
  // An empty normalised choice falls back to the three position balls 1, 2, 3.
  if (balls.empty()) balls = {1, 2, 3};
  return balls;
}

// Items are joined by single spaces inside square brackets; for example, {1, 2, 3} gives "[1 2
// 3]".
std::string bracketList(const std::vector<std::string>& v) { return fmt::format("[{}]", fmt::join(v, " ")); }
std::string bracketList(const std::vector<long long>& v) { return fmt::format("[{}]", fmt::join(v, " ")); }
std::string bracketList(const std::vector<int>& v) { return fmt::format("[{}]", fmt::join(v, " ")); }

}  // namespace vo28::plans
