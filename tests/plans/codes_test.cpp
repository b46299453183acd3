/*
 * Tests for the plan code tables and the checks built on them. They cover the default main and
 * single-ball code lists, whether a RandomPlanConfig is ready in each bet mode, and which bet
 * planes an issue uses. They also check that parsePlan fills a blank stored plan with the default
 * pools. Each test builds a config by hand and reads back only what the plans/codes.h functions
 * return.
 */
#include <gtest/gtest.h>

#include "plans/codes.h"

namespace vo28::plans {
namespace {

using model::RandomPlanConfig;

TEST(PlanCodes, DefaultListsHaveTheirSizesAndOrder) {
  const auto& main = randomBetAllMainCodes();
  ASSERT_EQ(main.size(), 39u);
  EXPECT_EQ(main.front(), "HZ1");
  EXPECT_EQ(main[27], "HZ28");
  EXPECT_EQ(main.back(), "BZ4");
  const auto& single = single13CodeOrder();
  ASSERT_EQ(single.size(), 45u);
  EXPECT_EQ(single[3], "B1QH0");
  EXPECT_EQ(single.back(), "B3LM_S");
  EXPECT_EQ(randomBetSpecCodeOrder().size(), 11u);
}

// Readiness depends on BetMode. The default random mode needs only one of SinglePool or MainPool
// to be non-empty.
TEST(PlanCodes, ReadinessByMode) {
  RandomPlanConfig p;
  EXPECT_FALSE(randomBetConfigReady(p)) << "random plan without pools";
  p.SinglePool = {"B1QH3"};
  EXPECT_TRUE(randomBetConfigReady(p));
  p.SinglePool.clear();
  p.MainPool = {"DX1"};
  EXPECT_TRUE(randomBetConfigReady(p));

  RandomPlanConfig s1;
  s1.BetMode = "sumbet1";
  s1.MainPool = {"DX1"};
  s1.SingleBalls = {2};
  EXPECT_FALSE(randomBetConfigReady(s1)) << "no number table";
  // In sumbet1 the number table's entries may be blank or spaces. Readiness still turns false once
  // no chosen ball is valid, as ball 7 shows.
  s1.SumBetMap = {"", " ", "3"};
  EXPECT_TRUE(randomBetConfigReady(s1));
  s1.SingleBalls = {7};
  EXPECT_FALSE(randomBetConfigReady(s1)) << "no valid ball";

  RandomPlanConfig s2;
  // Unlike sumbet1, this mode needs no pool and no table: one chosen ball is enough.
  s2.BetMode = "SumBet2";
  EXPECT_FALSE(randomBetConfigReady(s2));
  s2.SingleBalls = {3};
  EXPECT_TRUE(randomBetConfigReady(s2));

  RandomPlanConfig lh;
  lh.BetMode = "lhmap";
  lh.SingleBalls = {1};
  EXPECT_FALSE(randomBetConfigReady(lh));
  // lhmap is ready once its own grid in MapsByMode holds one non-blank cell, even when the row's
  // first cell is blank.
  lh.MapsByMode["lhmap"] = {{"", "龙"}};
  EXPECT_TRUE(randomBetConfigReady(lh));

  RandomPlanConfig om;
  om.BetMode = "openmap";
  EXPECT_FALSE(randomBetConfigReady(om));
  om.SingleBalls = {1, 2};
  EXPECT_TRUE(randomBetConfigReady(om));
}

TEST(PlanCodes, PlanesOfAnIssue) {
  RandomPlanConfig p;
  auto r = randomBetPlanesForIssue(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "预案未启用主势盘或单球玩法池");
  p.MainPool = {"DX1"};
  p.SinglePool = {"B1QH1"};
  r = randomBetPlanesForIssue(p);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, (std::vector<std::string>{"main", "single13"}));
  EXPECT_EQ(betPlaneLabelList(r.value), "主势盘 + 单球1-3");
  // In martingale mode the main plane is dropped even though MainPool is still set.
  p.BetMode = "martingale";
  EXPECT_EQ(randomBetPlanesForIssue(p).value, (std::vector<std::string>{"single13"}));
  RandomPlanConfig lh;
  lh.BetMode = "lhmap";  // no pools at all still bets the single-ball plane
  EXPECT_EQ(randomBetPlanesForIssue(lh).value, (std::vector<std::string>{"single13"}));

  // Surrounding spaces and lower case do not stop a code being placed. Dragon/tiger codes such as
  // LHH_HE fall on the single-ball plane.
  EXPECT_EQ(betPlaneOfKeyCode(" b2qh7 "), "single13");
  EXPECT_EQ(betPlaneOfKeyCode("LHH_HE"), "single13");
  EXPECT_EQ(betPlaneOfKeyCode("HZ14"), "main");
  EXPECT_EQ(betPlaneOfKeyCode("BZ4"), "main");
}

TEST(PlanCodes, BlankStoredPlanGetsTheDefaultPools) {
  // An empty stored text yields the full default lists, so the plan is ready with no further
  // setup.
  auto p = parsePlan("");
  EXPECT_EQ(p.MainPool.size(), 39u);
  EXPECT_EQ(p.SinglePool.size(), 45u);
  EXPECT_TRUE(randomBetConfigReady(p));
}

}  // namespace
}  // namespace vo28::plans
