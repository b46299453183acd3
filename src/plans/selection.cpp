/*
 * Decides one plane's items for an issue from the plan's mode. It tries, in order, rolling sum-bet
 * lines, per-issue sum picks, the open-buy or LHH map, martingale fixed numbers, and then the
 * random builders. Draws and stored martingale state come through PlanData, so the same logic runs
 * against the database or a test double. Selection.decided tells the caller that an empty item
 * list was the mode's own outcome, not a reason to fall back.
 */
#include "plans/selection.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/format.h"
#include "model/issue.h"
#include "model/sumbet.h"
#include "plans/codes.h"
#include "plans/openmap.h"
#include "plans/random_picks.h"
#include "plans/sumbet_plan.h"

namespace vo28::plans {

// Groups the state's codes by the slot keyCodeBall gives; codes with no positive slot are dropped.
// Balls listed in RegenBalls lose their entry, and only an entry that was actually erased is
// logged.
FixedNumbers fixedNumbersFromState(const MartingalePlan& mp, const LogFn& log) {
  FixedNumbers fixed;
  for (const auto& code : mp.State.Numbers) {
    const int slot = keyCodeBall(code);
    if (slot > 0) fixed[slot].push_back(code);
  }
  for (auto ball : mp.RegenBalls) {
    if (fixed.erase(static_cast<int>(ball))) {
      logTo(log, fmt::format("自动投注: 倍投固定号码 · {} 上期中奖 → 本期换一组新号码，金额回到第一档", singleBallLabel(ball)));
    }
  }
  if (!fixed.empty()) {
    std::vector<std::string> parts;
    for (const auto& [slot, codes] : fixed) parts.push_back(fmt::format("{}:{}", slot, bracketList(codes)));
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? " " : "") + parts[i];
    logTo(log, fmt::format("自动投注: 倍投固定号码 · 未中位置继续沿用同一组号码：map[{}]", joined));
  }
  return fixed;
}

Result<Selection> selectPlaneItems(std::string_view plane, const model::RandomPlanConfig& plan, const OddsMap& odds,
                                   MartingalePlan& mp, std::string_view issue, PlanData& data, RandomSource& rnd,
                                   const LogFn& log) {
  Selection sel;
  const std::string mode = model::EffectiveBetMode(plan);
  const std::string label = model::BetModeLabel(mode);
  const bool single = plane == kPlaneSingle13;
  const bool configured = single && openBuyMapConfigured(plan);
  const bool openMap = configured && mode == model::kBetModeOpenMap;
  const bool lhMap = configured && mode == model::kBetModeLHMap;
  sel.sumMode = single && model::IsSumBetMode(mode);
  sel.linesUsed = sel.sumMode && !plan.SumBetNoRoll;

  // 1. Fixed numbers of the previous placing.
  FixedNumbers fixed;
  // Fixed numbers apply only outside the map modes, when martingale is active, the fixed-number
  // switch is on and the last placing left codes.
  if (!openMap && !lhMap && mp.Active && plan.MartingaleFixedNumber && !mp.State.Numbers.empty()) {
    fixed = fixedNumbersFromState(mp, log);
  }

  if (sel.linesUsed) {
    // 2. Rolling sum-bet lines.
    const auto draws = data.prevDraws(5);
    sel.decided = true;
    if (draws.empty()) {
      logTo(log, fmt::format("自动投注: {} 期期滚需要上一期开奖，本地还没有，本期跳过", label));
      return sel;
    }
    const std::vector<Cents> ladder = !mp.Ladder.empty() ? mp.Ladder : planLadder(plan, mode);
    const auto fresh = buildSumBetNewLines(odds, draws, mode, issue, plan);
    MartingaleState stored = data.loadState(mode);
    // The stored lines advance once per issue. A repeat call for the same issue reuses them, with
    // no further hit check or level step.
    if (model::normalizeIssue(stored.LinesSeen) != model::normalizeIssue(issue)) {
      // draws[0] is the latest draw, and the ladder's length decides where levels wrap.
      stored.Lines = sumBetLinesNext(stored.Lines, draws[0][0], draws[0][1], draws[0][2], fresh, ladder.size());
      stored.LinesSeen = std::string(TrimSpace(issue));
      data.saveState(mode, stored);
    }
    mp.State.Lines = stored.Lines;
    mp.State.LinesSeen = stored.LinesSeen;
    sel.items = buildSumBetLineItems(stored.Lines, odds, ladder);
    logTo(log, fmt::format("自动投注: {} 期期滚 {} 条线：{}（上期={},{},{}）", label, stored.Lines.size(),
                          sumBetLinesLog(stored.Lines, ladder), draws[0][0], draws[0][1], draws[0][2]));
    return sel;
  }

  if (sel.sumMode) {
    // 3. Sum picks recomputed for this issue.
    const auto draws = data.prevDraws(2);
    if (!draws.empty()) {
      const Draw& d0 = draws[0];
      // With only one draw, the older slot in the log reuses the latest draw.
      const Draw& d1 = draws.size() > 1 ? draws[1] : draws[0];
      if (draws.size() == 1) logTo(log, fmt::format("自动投注: {} 只拿到 1 期开奖，上上期先用上期顶替", label));
      sel.items = buildSumBetItems(odds, draws, mode, plan, log);
      logTo(log, fmt::format("自动投注: {} 上期={},{},{} 上上期={},{},{} → 本期 {} 注（每期重算，未勾期期滚）", label, d0[0],
                            d0[1], d0[2], d1[0], d1[1], d1[2], sel.items.size()));
      sel.decided = true;
    } else {
      logTo(log, fmt::format("自动投注: {} 需要上一期开奖，但本地还没有，本期回退随机号码", label));
    }
  } else if (openMap || lhMap) {
    // 4. Maps by the previous draw.
    const auto draws = data.prevDraws(1);
    if (!draws.empty()) {
      sel.items = lhMap ? buildLHHMapItems(odds, draws[0], plan, log) : buildOpenBuyMapItems(odds, draws[0], plan, log);
      sel.decided = true;
    } else {
      logTo(log, "自动投注: 开奖映射已启用，但本地还没有开奖数据，本期回退随机号码");
    }
  }

  // 5. Fixed-number picks.
  if (!fixed.empty() && !sel.sumMode) {
    // Fixed numbers replace any earlier items. Since fixed is empty in map modes and this step
    // skips sum modes, it takes effect only in plain modes.
    auto r = buildSingle13RandomBetItemsFixed(odds, &fixed, plan, rnd, log);
    if (!r.ok()) return r.err;
    sel.items = std::move(r.value);
  }

  // 6. Random fallback.
  if (sel.items.empty() && !sel.decided) {
    // The random fallback runs only when nothing was placed and no mode claimed the issue. A sum
    // mode that found draws but built nothing stays empty.
    auto r = single ? buildSingle13RandomBetItemsFixed(odds, nullptr, plan, rnd, log)
                    : buildMainRandomBetItems(odds, plan, rnd, log);
    if (!r.ok()) return r.err;
    sel.items = std::move(r.value);
  }
  return sel;
}

}  // namespace vo28::plans
