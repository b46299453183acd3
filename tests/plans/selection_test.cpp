/*
 * Tests selectPlaneItems, which chooses one plane's items for an issue from the bet mode:
 * martingale, the draw maps, or the rolling and per-issue sum plans, with random digits as the
 * fallback. FakeData stands in for PlanData: it serves stored draws newest first, keeps martingale
 * states by mode and counts saves, so the tests can see when rolling lines are written. Each
 * result tells whether the mode itself decided the items and whether stored lines were used.
 */
#include <gtest/gtest.h>

#include "plans/codes.h"
#include "plans/selection.h"
#include "plans_testing.h"

namespace vo28::plans {
namespace {

using model::RandomPlanConfig;
using testing::codesOf;
using testing::LogLines;
using testing::oddsFor;

class FakeData final : public PlanData {
 public:
  std::vector<Draw> draws;
  std::map<std::string, MartingaleState> states;
  int saves = 0;
  std::vector<Draw> prevDraws(int count) override {
    // Returns at most count draws from the front, so an empty list gives no draws.
    return std::vector<Draw>(draws.begin(), draws.begin() + std::min<std::size_t>(draws.size(), count));
  }
  MartingaleState loadState(std::string_view mode) override { return states[std::string(mode)]; }
  void saveState(std::string_view mode, const MartingaleState& s) override {
    ++saves;
    states[std::string(mode)] = s;
  }
};

// Builds the martingale plan for issue "10" from the config and a given state, with no
// previous-issue result.
MartingalePlan activePlan(const RandomPlanConfig& p, MartingaleState st = {}) {
  return prepareMartingalePlanFrom(p, "10", 1, std::move(st), std::nullopt, {});
}

TEST(Selection, OpenMapWithoutAMapBetsLikeMartingale) {
  RandomPlanConfig p;
  p.BetMode = "openmap";
  // Open-map mode with no map configured bets martingale digits on ball 2 and reports the items as
  // not decided by a map.
  p.MartingaleEnabled = true;
  p.MartingalePickCount = 1;
  p.MartingaleAmounts = {"100,200"};
  p.SingleBalls = {2};
  FakeData data;
  data.draws = {Draw{1, 2, 3}};
  auto mp = activePlan(p);
  SeededRandom s(1);
  auto r = selectPlaneItems("single13", p, oddsFor(single13CodeOrder()), mp, "10", data, s, {});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.items.size(), 1u);
  EXPECT_TRUE(r.value.items[0].KeyCode.starts_with("B2QH"));
  EXPECT_FALSE(r.value.decided);
}

TEST(Selection, MapsUseTheLastDrawAndIgnoreFixedNumbers) {
  RandomPlanConfig p;
  p.BetMode = "lhmap";
  p.MartingaleEnabled = true;
  p.MartingaleFixedNumber = true;
  p.MartingalePickCount = 1;
  p.MartingaleAmounts = {"100"};
  // All ten entries are 龙, so whatever digit the last draw shows maps to LHH_L.
  p.MapsByMode["lhmap"] = {{"龙", "龙", "龙", "龙", "龙", "龙", "龙", "龙", "龙", "龙"}};
  MartingaleState st;
  // A stored fixed number with odds exists, yet the map result ignores it and no fixed-number line
  // is logged.
  st.Numbers = {"B1QH3"};
  auto mp = activePlan(p, st);
  FakeData data;
  data.draws = {Draw{4, 4, 4}};
  LogLines log;
  SeededRandom s(1);
  auto r = selectPlaneItems("single13", p, oddsFor({"LHH_L", "LHH_H", "B1QH3"}), mp, "10", data, s, log.fn());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(codesOf(r.value.items), (std::vector<std::string>{"LHH_L"}));
  EXPECT_TRUE(r.value.decided);
  EXPECT_FALSE(log.has("倍投固定号码")) << log.all();

  // No stored draw: random digits instead (fixed numbers not used either).
  data.draws.clear();
  log.lines.clear();
  r = selectPlaneItems("single13", p, oddsFor(single13CodeOrder()), mp, "10", data, s, log.fn());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value.decided);
  EXPECT_FALSE(r.value.items.empty());
  EXPECT_TRUE(log.has("自动投注: 开奖映射已启用，但本地还没有开奖数据，本期回退随机号码"));
}

TEST(Selection, FixedNumbersRenewedAfterAHit) {
  RandomPlanConfig p;
  p.BetMode = "martingale";
  p.MartingaleEnabled = true;
  p.MartingaleFixedNumber = true;
  p.MartingalePickCount = 1;
  p.SingleBalls = {1, 2};
  p.MartingaleAmounts = {"100,200"};
  MartingaleState st;
  // Seen is issue 8 and the previous result is issue 9, where slot 1 hit and slot 2 missed. The
  // hit ball gets a new digit from the scripted permutation, whose first entry is 7. The missed
  // positions, including the one holding LHH_L, keep their numbers.
  st.Seen = "8";
  st.Numbers = {"B1QH3", "B2QH4", "LHH_L"};
  PrevIssueResult prev;
  prev.PrevIssue = "9";
  prev.Slots = {{1, true}, {2, false}};
  prev.AnyHit = true;
  auto mp = prepareMartingalePlanFrom(p, "10", 1, st, prev, {});
  LogLines log;
  FakeData data;
  testing::ScriptedRandom rnd;
  rnd.perms = {{7, 0, 1, 2, 3, 4, 5, 6, 8, 9}};
  auto r = selectPlaneItems("single13", p, oddsFor(single13CodeOrder()), mp, "10", data, rnd, log.fn());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(codesOf(r.value.items), (std::vector<std::string>{"B1QH7", "B2QH4"}));
  EXPECT_TRUE(log.has("自动投注: 倍投固定号码 · 第一球(百位) 上期中奖 → 本期换一组新号码，金额回到第一档")) << log.all();
  EXPECT_TRUE(log.has("自动投注: 倍投固定号码 · 未中位置继续沿用同一组号码：map[2:[B2QH4] 4:[LHH_L]]"));
}

TEST(Selection, RollingLinesAdvanceOncePerIssue) {
  RandomPlanConfig p;
  p.BetMode = "sumbet1";
  p.MartingaleEnabled = true;
  p.MartingaleAmounts = {"10,20,40"};
  p.SingleBalls = {1};
  p.SumBetRules = {{"p0a", "p0b", "", false}};
  auto odds = oddsFor(single13CodeOrder());
  FakeData data;
  LogLines log;
  SeededRandom s(1);

  // No draw stored: nothing this issue, decided, no random fallback.
  auto mp = activePlan(p);
  auto r = selectPlaneItems("single13", p, odds, mp, "100", data, s, log.fn());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.decided);
  EXPECT_TRUE(r.value.linesUsed);
  EXPECT_TRUE(r.value.items.empty());
  EXPECT_TRUE(log.has("自动投注: 方案1 · 和值滚动（单点） 期期滚需要上一期开奖，本地还没有，本期跳过")) << log.all();

  // With one draw stored the line opens at the ladder's first level (10), is saved once, and
  // LinesSeen marks issue 100.
  data.draws = {Draw{1, 2, 3}};  // 1+2 → 3 on ball 1
  r = selectPlaneItems("single13", p, odds, mp, "100", data, s, log.fn());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(codesOf(r.value.items), (std::vector<std::string>{"B1QH3"}));
  EXPECT_EQ(r.value.items[0].Amount, "10");
  EXPECT_EQ(data.saves, 1);
  EXPECT_EQ(mp.State.LinesSeen, "100");
  EXPECT_TRUE(log.has("期期滚 1 条线：第一球(百位)第100期→1档(10元)×1注（上期=1,2,3）"));
  // A retry in the same issue uses the stored lines as they are.
  r = selectPlaneItems("single13", p, odds, mp, " 0100 ", data, s, {});
  EXPECT_EQ(data.saves, 1);
  EXPECT_EQ(r.value.items.size(), 1u);

  // Next issue: ball 1 showed 5 (no hit): the old line climbs, a new line opens.
  data.draws = {Draw{5, 5, 0}, Draw{1, 2, 3}};
  r = selectPlaneItems("single13", p, odds, mp, "101", data, s, {});
  EXPECT_EQ(codesOf(r.value.items), (std::vector<std::string>{"B1QH3", "B1QH0"}));
  // The old line missed and climbs to 20, while the new line from 5 + 5 = 10 buys digit 0 at the
  // first level.
  EXPECT_EQ(testing::amountsOf(r.value.items), (std::vector<std::string>{"20", "10"}));
  EXPECT_EQ(data.saves, 2);
}

TEST(Selection, PerIssueSumPicksAndTheirFallback) {
  RandomPlanConfig p;
  p.BetMode = "sumbet2";
  p.MartingaleEnabled = true;
  // No-roll mode recomputes picks each issue instead of keeping lines.
  p.SumBetNoRoll = true;
  p.MartingalePickCount = 1;
  p.MartingaleAmounts = {"10"};
  p.SingleBalls = {2};
  p.SumBetRules = {{"p0a", "p1a", "", false}, {"p0b", "p0c", "", false}};
  auto odds = oddsFor(single13CodeOrder());
  FakeData data;
  LogLines log;
  SeededRandom s(1);
  auto mp = activePlan(p);
  // With no draw stored this mode falls back to random digits and reports the items as not
  // decided.
  auto r = selectPlaneItems("single13", p, odds, mp, "100", data, s, log.fn());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value.decided);
  ASSERT_EQ(r.value.items.size(), 1u) << "random digits instead";
  EXPECT_TRUE(log.has("需要上一期开奖，但本地还没有，本期回退随机号码"));

  // With one stored draw, the draw before it is filled in from the last one and the picks count as
  // decided.
  data.draws = {Draw{7, 8, 9}};
  log.lines.clear();
  r = selectPlaneItems("single13", p, odds, mp, "100", data, s, log.fn());
  EXPECT_TRUE(r.value.decided);
  EXPECT_EQ(codesOf(r.value.items), (std::vector<std::string>{"B2QH7"}));
  EXPECT_TRUE(log.has("只拿到 1 期开奖，上上期先用上期顶替")) << log.all();
  EXPECT_TRUE(log.has("上期=7,8,9 上上期=7,8,9 → 本期 1 注（每期重算，未勾期期滚）"));
}

TEST(Selection, MainPlaneIsRandomAndSameNumberErrorsPassThrough) {
  RandomPlanConfig p = model::DefaultRandomPlanConfig(randomBetAllMainCodes(), single13CodeOrder());
  FakeData data;
  SeededRandom s(3);
  MartingalePlan off;
  // The main plane is always random, and every item it returns belongs to the main plane.
  auto r = selectPlaneItems("main", p, oddsFor(randomBetAllMainCodes()), off, "100", data, s, {});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value.items.empty());
  for (const auto& it : r.value.items) EXPECT_EQ(betPlaneOfKeyCode(it.KeyCode), "main");

  // A same-number error from the single-ball builder passes through unchanged.
  p.SameNumberAcrossBalls = true;
  r = selectPlaneItems("single13", p, OddsMap{}, off, "100", data, s, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "三球同号模式本期没有可下注号码（检查盘面赔率）");
}

}  // namespace
}  // namespace vo28::plans
