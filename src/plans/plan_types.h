#pragma once
// Shared vocabulary of the plan builders: the odds map of a plane, the items they build,
// the log line sink and the labels of balls and planes in log lines.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/placebet.h"
#include "model/sumbet.h"

namespace vo28::plans {

// Local odds of one plane: upper-case key code to its odds row.
using OddsMap = std::map<std::string, api::PlaceBetOddsRow>;
using Items = std::vector<api::ConfirmBetItem>;
// One log line ("自动投注: ..."); an empty function drops the lines.
using LogFn = std::function<void(const std::string&)>;
// The three balls of one draw (百位, 十位, 个位).
using Draw = model::DrawBalls;

inline void logTo(const LogFn& log, const std::string& line) {
  if (log) log(line);
}

// True when the code (trimmed, upper-cased) has a row with non-blank odds.
bool hasOdds(const OddsMap& odds, std::string_view code);
// The trimmed odds text of the code's row; empty without a row.
std::string oddsText(const OddsMap& odds, std::string_view code);

// "第一球(百位)", "第二球(十位)", "第三球(个位)", "龙", "虎"; "第?球" for any other number.
std::string singleBallLabel(long long n);
// The labels joined by ",".
std::string singleBallLabelList(const std::vector<long long>& balls);

// The chosen balls of a plan: its normalised SingleBalls, or 1, 2, 3 when none is chosen.
std::vector<long long> chosenBalls(const std::vector<long long>& single_balls);

// A list as fmt's %v prints it: "[a b c]".
std::string bracketList(const std::vector<std::string>& v);
std::string bracketList(const std::vector<long long>& v);
std::string bracketList(const std::vector<int>& v);

}  // namespace vo28::plans
