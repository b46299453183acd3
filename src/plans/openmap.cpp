/*
 * Turns the previous draw into this issue's bets through a 3 × 10 grid in the plan: the digit each
 * chosen ball showed picks a cell. That cell names either digits to buy on that ball or a
 * dragon/tiger side. currentOpenBuyMap picks the grid for the plan's mode, cellAt reads a trimmed
 * cell, and parseOpenBuyDigits or openBuyMapSide interpret it. The two build functions turn the
 * result into items carrying the minimum amount and odds text, drop codes the odds map lacks, and
 * log each ball's decision. The open-buy builder bets on every chosen ball; the dragon/tiger
 * builder bets only on the first ball whose cell names a side.
 */
#include "plans/openmap.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/format.h"
#include "plans/random_picks.h"

namespace vo28::plans {
namespace {

// Takes an optional sign and at most 15 digits, so the value fits in long long; empty or non-digit
// text gives nothing.
std::optional<long long> readInt(std::string_view t) {
  t = TrimSpace(t);
  bool neg = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t.size() > 15) return std::nullopt;
  long long v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  return neg ? -v : v;
}

// True for an empty row or for one whose cells are all blank.
bool rowBlank(const std::vector<std::string>& row) {
  for (const auto& c : row) {
    if (!TrimSpace(c).empty()) return false;
  }
  return true;
}

// Reads row ball-1, column digit; any index outside the ranges or the grid gives an empty cell
// instead of failing.
std::string cellAt(const MapGrid& grid, long long ball, int digit) {
  if (ball < 1 || ball > 3 || digit < 0 || digit > 9) return {};
  if (static_cast<std::size_t>(ball) > grid.size()) return {};
  const auto& row = grid[static_cast<std::size_t>(ball - 1)];
  if (static_cast<std::size_t>(digit) >= row.size()) return {};
  return std::string(TrimSpace(row[static_cast<std::size_t>(digit)]));
}

}  // namespace

std::vector<int> parseOpenBuyDigits(std::string_view cell) {
  const std::string_view t = TrimSpace(cell);
  if (t.empty()) return {};
  // Range form: the first separator, not at the start, with an integer on both sides.
  std::size_t sep = std::string_view::npos, sepLen = 0;
  for (std::string_view s : {"-", "~", "～"}) {
    const auto p = t.find(s);
    if (p != std::string_view::npos && p < sep) {
      sep = p;
      sepLen = s.size();
    }
  }
  // A separator at the very start is no range, so "-3" falls to the digit scan and gives 3. Bounds
  // may come in either order and are clipped to 0..9: "7~3" and "3-7" give 3 to 7, and "3-12"
  // gives 3 to 9. A side that is not an integer, as in "1-3号", also falls through, giving 1 and 3.
  if (sep != std::string_view::npos && sep > 0) {
    const auto lo = readInt(t.substr(0, sep)), hi = readInt(t.substr(sep + sepLen));
    if (lo && hi) {
      std::vector<int> out;
      for (long long d = std::min(*lo, *hi); d <= std::max(*lo, *hi); ++d) {
        if (d >= 0 && d <= 9) out.push_back(static_cast<int>(d));
        if (d > 9) break;
      }
      return out;
    }
  }
  // Otherwise every ASCII digit of the text counts (the split into parts changes nothing).
  bool seen[10] = {};
  for (char ch : t) {
    if (ch >= '0' && ch <= '9') seen[ch - '0'] = true;
  }
  std::vector<int> out;
  for (int d = 0; d < 10; ++d) {
    if (seen[d]) out.push_back(d);
  }
  return out;
}

MapGrid currentOpenBuyMap(const model::RandomPlanConfig& plan) {
  const std::string mode = model::EffectiveBetMode(plan);
  MapGrid grid = plan.OpenBuyMap;
  // A mode's grid is used only when it has rows; otherwise OpenBuyMap is used.
  if (auto it = plan.MapsByMode.find(mode); it != plan.MapsByMode.end() && !it->second.empty()) grid = it->second;
  // In the LH-map mode, with at least three rows, a blank row 2 or 3 copies row 1, so a plan that
  // fills only row 1 applies it to all three balls.
  if (mode == model::kBetModeLHMap && grid.size() >= 3) {
    for (std::size_t r = 1; r <= 2; ++r) {
      if (rowBlank(grid[r])) grid[r] = grid[0];
    }
  }
  return grid;
}

bool openBuyMapConfigured(const model::RandomPlanConfig& plan) {
  for (const auto& row : currentOpenBuyMap(plan)) {
    if (!rowBlank(row)) return true;
  }
  return false;
}

// Draw positions 0 to 2 hold balls 1 to 3.
int openBuyDrawDigit(const Draw& draw, long long ball) {
  if (ball < 1 || ball > 3) return -1;
  return draw[static_cast<std::size_t>(ball - 1)];
}

std::vector<int> openBuyMapRow(long long ball, int digit, const model::RandomPlanConfig& plan) {
  return parseOpenBuyDigits(cellAt(currentOpenBuyMap(plan), ball, digit));
}

// Each digit becomes the code "B<ball>QH<digit>"; a digit whose code has no odds is counted in
// missing instead.
OpenBuyCodes openBuyCodes(long long ball, int digit, const OddsMap& odds, const model::RandomPlanConfig& plan) {
  OpenBuyCodes out;
  for (int d : openBuyMapRow(ball, digit, plan)) {
    std::string code = fmt::format("B{}QH{}", ball, d);
    if (hasOdds(odds, code)) out.codes.push_back(std::move(code));
    else ++out.missing;
  }
  return out;
}

Items buildOpenBuyMapItems(const OddsMap& odds, const Draw& prev, const model::RandomPlanConfig& plan, const LogFn& log) {
  Items items;
  int skipped = 0;
  // A ball outside 1 to 3 gives digit -1 and is skipped without a log; a ball with no buyable code
  // is logged and counted as skipped.
  for (auto ball : chosenBalls(plan.SingleBalls)) {
    const int d = openBuyDrawDigit(prev, ball);
    if (d < 0) continue;
    const auto oc = openBuyCodes(ball, d, odds, plan);
    if (oc.codes.empty()) {
      ++skipped;
      logTo(log, fmt::format("自动投注: 开奖映射 {} 上期开 {} → 未配置可买号码（或无赔率 {} 个），该位置本期不下注",
                            singleBallLabel(ball), d, oc.missing));
      continue;
    }
    for (const auto& code : oc.codes) items.push_back({minItemAmount(code, plan), code, oddsText(odds, code)});
    logTo(log, fmt::format("自动投注: 开奖映射 {} 上期开 {} → 本期买 {}（{} 注）", singleBallLabel(ball), d,
                          bracketList(oc.codes), oc.codes.size()));
  }
  if (items.empty()) logTo(log, fmt::format("自动投注: 开奖映射本期没有可下注号码（跳过位置 {} 个）", skipped));
  return items;
}

std::string openBuyMapSide(long long ball, int digit, const model::RandomPlanConfig& plan) {
  const std::string cell = cellAt(currentOpenBuyMap(plan), ball, digit);
  if (cell.empty()) return {};
  auto has = [&](std::string_view s) { return cell.find(s) != std::string::npos; };
  // These are substring tests on the cell: the dragon markers are L, l and two CJK characters, and
  // the tiger markers are H, h and two others. A cell with both gives "LH", and one with only
  // digits gives "".
  const bool dragon = has("龙") || has("L") || has("l") || has("大");
  const bool tiger = has("虎") || has("H") || has("h") || has("小");
  if (dragon && tiger) return "LH";
  if (dragon) return "L";
  if (tiger) return "H";
  return {};
}

// Only an exact L, H or LH, in any case with blanks trimmed, gives sides; anything else gives
// none.
std::vector<std::string> lhhSides(std::string_view side) {
  const std::string s = ToUpperASCII(TrimSpace(side));
  if (s == "L") return {"L"};
  if (s == "H") return {"H"};
  if (s == "LH") return {"L", "H"};
  return {};
}

// Also accepts the CJK side names and DRAGON or TIGER in any case. The ball's own code is
// preferred, then the plain one.
std::string lhhCodeFor(long long ball, std::string_view side, const OddsMap& odds) {
  const std::string s = ToUpperASCII(TrimSpace(side));
  std::string letter;
  if (s == "L" || s == "龙" || s == "DRAGON") letter = "L";
  else if (s == "H" || s == "虎" || s == "TIGER") letter = "H";
  else return {};
  if (ball >= 1 && ball <= 3) {
    std::string code = fmt::format("B{}LHH_{}", ball, letter);
    if (odds.count(code)) return code;
  }
  std::string code = "LHH_" + letter;
  if (odds.count(code)) return code;
  return {};
}

std::string lhhSideLabel(std::string_view side) {
  if (side == "L") return "龙";
  if (side == "H") return "虎";
  return std::string(side);
}

Items buildLHHMapItems(const OddsMap& odds, const Draw& prev, const model::RandomPlanConfig& plan, const LogFn& log) {
  Items items;
  std::set<std::string> taken;
  for (auto ball : chosenBalls(plan.SingleBalls)) {
    const int d = openBuyDrawDigit(prev, ball);
    if (d < 0) continue;
    const std::string side = openBuyMapSide(ball, d, plan);
    if (side.empty()) {
      logTo(log, fmt::format("自动投注: 龙虎 {} 上期开 {} → 该格留空，继续看下一位", singleBallLabel(ball), d));
      continue;
    }
    logTo(log, fmt::format("自动投注: 龙虎 · 以 {} 上期开 {} 为据（第一份命中的规则）", singleBallLabel(ball), d));
    for (const auto& letter : lhhSides(side)) {
      const std::string code = lhhCodeFor(ball, letter, odds);
      if (code.empty()) {
        logTo(log, fmt::format("自动投注: 龙虎 {} 要买 {}，但当前盘面没有对应赔率（LHH_{}/B{}LHH_{} 都缺），该位置跳过",
                              singleBallLabel(ball), lhhSideLabel(letter), letter, ball, letter));
        continue;
      }
      if (!taken.insert(code).second) continue;
      items.push_back({minItemAmount(code, plan), code, oddsText(odds, code)});
      logTo(log, fmt::format("自动投注: 龙虎 {} 上期开 {} → 本期买 {}（{}）", singleBallLabel(ball), d, lhhSideLabel(letter), code));
    }
    // Only the first chosen ball whose cell names a side is bet, even when none of its codes had
    // odds; blank cells pass on to the next ball.
    break;
  }
  if (items.empty()) logTo(log, "自动投注: 龙虎 · 三位查下来都没命中映射（或盘面无赔率），本期不投");
  return items;
}

}  // namespace vo28::plans
