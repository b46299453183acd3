/*
 * Tests for the map-driven modes. In openmap, a grid cell chosen by each ball's previous digit
 * lists the single-ball numbers to buy; in lhmap, a cell names a dragon or tiger side. Cells are
 * parsed into digits, and currentOpenBuyMap picks the grid for the mode from MapsByMode or
 * OpenBuyMap. buildOpenBuyMapItems and buildLHHMapItems then turn a Draw and an odds map into bet
 * items and log why each ball bets or is skipped.
 */
#include <gtest/gtest.h>

#include "plans/codes.h"
#include "plans/openmap.h"
#include "plans_testing.h"

namespace vo28::plans {
namespace {

using model::RandomPlanConfig;
using testing::amountsOf;
using testing::codesOf;
using testing::LogLines;
using testing::oddsFor;

// Ranges with ~, ～ or a dash work in either order and are clamped to 0-9, so 5-20 gives 5 to 9.
// Runs of digits split into single digits, and the result is sorted without duplicates.
TEST(OpenBuyMap, CellDigits) {
  struct Case {
    const char* cell;
    std::vector<int> want;
  } cases[] = {
      {"3～7", {3, 4, 5, 6, 7}}, {"3~7", {3, 4, 5, 6, 7}}, {"7-3", {3, 4, 5, 6, 7}}, {"-3", {3}},
      {"5-20", {5, 6, 7, 8, 9}}, {"a-b", {}},             {"1,3 5", {1, 3, 5}},      {"12", {1, 2}},
      {"3 3 3", {3}},            {"3号、8", {3, 8}},       {"  ", {}},                {"9876543210", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseOpenBuyDigits(c.cell), c.want) << c.cell;
}

TEST(OpenBuyMap, CurrentMapByMode) {
  RandomPlanConfig p;
  p.BetMode = "lhmap";
  p.OpenBuyMap = {{"1"}};
  p.MapsByMode["lhmap"] = {{"", "龙"}, {}, {" "}};
  // In lhmap, a blank or empty row copies row 1, so every ball reads the same cells.
  auto g = currentOpenBuyMap(p);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[1], g[0]) << "blank rows take row 1 in lhmap";
  EXPECT_EQ(g[2], g[0]);
  p.BetMode = "openmap";
  // Once a grid for openmap is stored, OpenBuyMap is ignored, even if that grid is all blank.
  p.MapsByMode["openmap"] = {{"", "", ""}};
  EXPECT_FALSE(openBuyMapConfigured(p)) << "a stored grid replaces OpenBuyMap even when blank";
  p.MapsByMode.erase("openmap");
  EXPECT_TRUE(openBuyMapConfigured(p));
}

TEST(OpenBuyMap, ItemsFromThePreviousDraw) {
  RandomPlanConfig p;
  p.BetMode = "openmap";
  p.AmountMin = "5";
  p.AmountDigitsMin = "8";
  // Rows are balls and columns are the previous digit. Ball 1 drew 3, so its cell "1,3 5" applies,
  // but B1QH5 has no odds and is dropped. Ball 2 drew 0, giving B2QH7 to B2QH9. Ball 3's row is
  // empty, so it places no bet.
  p.OpenBuyMap = {{"", "", "", "1,3 5"}, {"7-9"}, {}};
  auto odds = oddsFor(single13CodeOrder());
  odds.erase("B1QH5");
  LogLines log;
  auto items = buildOpenBuyMapItems(odds, Draw{3, 0, 4}, p, log.fn());
  EXPECT_EQ(codesOf(items), (std::vector<std::string>{"B1QH1", "B1QH3", "B2QH7", "B2QH8", "B2QH9"}));
  // AmountDigitsMin (8) is used for these single-ball codes instead of AmountMin (5).
  EXPECT_EQ(amountsOf(items).front(), "8");
  EXPECT_TRUE(log.has("自动投注: 开奖映射 第一球(百位) 上期开 3 → 本期买 [B1QH1 B1QH3]（2 注）")) << log.all();
  EXPECT_TRUE(log.has("自动投注: 开奖映射 第三球(个位) 上期开 4 → 未配置可买号码（或无赔率 0 个），该位置本期不下注"));

  // SingleBalls limits which rows are read. With only ball 3 chosen there is nothing to buy, and
  // the log counts the one skipped position.
  p.SingleBalls = {2};
  EXPECT_EQ(codesOf(buildOpenBuyMapItems(odds, Draw{3, 0, 4}, p, {})),
            (std::vector<std::string>{"B2QH7", "B2QH8", "B2QH9"}));
  p.SingleBalls = {3};
  log.lines.clear();
  EXPECT_TRUE(buildOpenBuyMapItems(odds, Draw{3, 0, 4}, p, log.fn()).empty());
  EXPECT_TRUE(log.has("自动投注: 开奖映射本期没有可下注号码（跳过位置 1 个）"));
}

TEST(DragonTigerMap, SidesCodesAndTheDecidingBall) {
  RandomPlanConfig p;
  p.BetMode = "lhmap";
  // Each of these cell spellings reads as the both-sides value LH, while 和 gives an empty side.
  for (const char* cell : {"大小", "LH", "lh", "龙虎"}) {
    p.MapsByMode["lhmap"] = {{cell}};
    EXPECT_EQ(openBuyMapSide(1, 0, p), "LH") << cell;
  }
  p.MapsByMode["lhmap"] = {{"和"}};
  EXPECT_EQ(openBuyMapSide(1, 0, p), "");
  EXPECT_EQ(lhhSides("lh"), (std::vector<std::string>{"L", "H"}));
  EXPECT_TRUE(lhhSides("x").empty());

  auto odds = oddsFor({"LHH_L", "LHH_H", "B2LHH_H"});
  // Only the presence of the key matters, so an empty odds text still selects the code.
  odds["LHH_H"].Odds = "";  // holding the key is enough
  EXPECT_EQ(lhhCodeFor(1, "龙", odds), "LHH_L");
  // Ball 2 uses its own B2-prefixed code; ball 1 uses the plain LHH code.
  EXPECT_EQ(lhhCodeFor(2, "TIGER", odds), "B2LHH_H");
  EXPECT_EQ(lhhCodeFor(1, "H", odds), "LHH_H");
  EXPECT_EQ(lhhCodeFor(1, "X", odds), "");

  // Only row 1 filled: with lhmap it serves all balls; the first ball with a side decides.
  p.AmountMin = "3";
  p.AmountLHHMin = "20";
  // The only filled cell is row 1, column 9. Balls 1 and 2 drew 0 and 1, which are blank cells, so
  // ball 3's 9 decides. Tiger on ball 3 uses B3LHH_H with the general minimum of 3. When that code
  // has no odds, the plain LHH_H is used with AmountLHHMin, 20.
  p.MapsByMode["lhmap"] = {{"", "", "", "", "", "", "", "", "", "虎"}, {}, {}};
  LogLines log;
  auto items = buildLHHMapItems(oddsFor({"LHH_L", "LHH_H", "B3LHH_H"}), Draw{0, 1, 9}, p, log.fn());
  ASSERT_EQ(codesOf(items), (std::vector<std::string>{"B3LHH_H"}));
  EXPECT_EQ(items[0].Amount, "3") << "a per-ball dragon/tiger code takes the general minimum";
  EXPECT_TRUE(log.has("自动投注: 龙虎 第一球(百位) 上期开 0 → 该格留空，继续看下一位")) << log.all();
  EXPECT_TRUE(log.has("自动投注: 龙虎 · 以 第三球(个位) 上期开 9 为据（第一份命中的规则）"));
  items = buildLHHMapItems(oddsFor({"LHH_L", "LHH_H"}), Draw{0, 1, 9}, p, {});
  ASSERT_EQ(codesOf(items), (std::vector<std::string>{"LHH_H"}));
  EXPECT_EQ(items[0].Amount, "20");

  // Ball 1 decides even when its side has no odds.
  p.MapsByMode["lhmap"] = {{"龙"}, {"虎"}, {"虎"}};
  log.lines.clear();
  EXPECT_TRUE(buildLHHMapItems(oddsFor({"LHH_H"}), Draw{0, 0, 0}, p, log.fn()).empty());
  EXPECT_TRUE(log.has("要买 龙，但当前盘面没有对应赔率（LHH_L/B1LHH_L 都缺），该位置跳过")) << log.all();
  EXPECT_TRUE(log.has("自动投注: 龙虎 · 三位查下来都没命中映射（或盘面无赔率），本期不投"));

  // openmap with only row 1 filled: only ball 1 can bet.
  RandomPlanConfig om;
  om.BetMode = "openmap";
  // openmap does not copy row 1 into blank rows, so balls 2 and 3 have no cells.
  om.OpenBuyMap = {{"5", "5", "5", "5", "5", "5", "5", "5", "5", "5"}};
  EXPECT_EQ(codesOf(buildOpenBuyMapItems(oddsFor(single13CodeOrder()), Draw{1, 2, 3}, om, {})),
            (std::vector<std::string>{"B1QH5"}));
}

}  // namespace
}  // namespace vo28::plans
