/*
 * Tests the sum-bet helpers. The helpers cover the fifteen draw-ball slots, recognising the two
 * sum modes, reading a slot from recent draws, and turning sum rules into picks. ApplySumBetMap
 * then expands each pick through a per-sum map. A pick's code is the last digit of the two balls'
 * sum. A rule that cannot be read makes no pick. The six default rules apply only when no rule has
 * both sides filled in.
 */
#include "model/sumbet.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vo28::model {
namespace {

// Builds a pick with Fixed left at its default value.
SumBetPick pick(std::string label, int code, bool all, int ball, bool skip = false) {
  SumBetPick p;
  p.Label = std::move(label);
  p.Code = code;
  p.AllBalls = all;
  p.Ball = ball;
  p.Skip = skip;
  return p;
}

TEST(SumBetSlots, FifteenSlotsInOrder) {
  const auto& slots = SumBetSlots();
  // Slots run p0 to p4, each with a, b and c, in that order, so index = draw*3 + ball; index 4 is
  // p1b.
  ASSERT_EQ(slots.size(), 15u);
  EXPECT_EQ(slots[0].Slot, "p0a");
  EXPECT_EQ(slots[0].Label, "上期百位");
  EXPECT_EQ(slots[4].Slot, "p1b");
  EXPECT_EQ(slots[4].Label, "上上期十位");
  EXPECT_EQ(slots[8].Label, "前3期个位");
  EXPECT_EQ(slots[14].Slot, "p4c");
  EXPECT_EQ(slots[14].Label, "前5期个位");
}

TEST(SumBetMode, OnlyTheTwoSumModes) {
  EXPECT_TRUE(IsSumBetMode("sumbet1"));
  EXPECT_TRUE(IsSumBetMode("  SumBet2 "));
  EXPECT_FALSE(IsSumBetMode("sumbet3"));
  EXPECT_FALSE(IsSumBetMode(""));
  EXPECT_FALSE(IsSumBetMode("random"));
}

TEST(SumBetSlotValue, ReadsBallOfDraw) {
  const std::vector<DrawBalls> draws = {{3, 8, 5}, {9, 1, 4}};
  struct Case {
    std::string slot;
    std::optional<int> want;
  };
  // A slot is p, one draw digit, then a, b or c. It is trimmed and read in any case. A draw that
  // is not given, a fourth ball, another prefix, two digits or a missing ball letter gives
  // nullopt.
  const std::vector<Case> cases = {
      {"p0a", 3}, {"p0b", 8}, {"p0c", 5}, {"p1a", 9}, {"p1c", 4}, {" P1B ", 1},
      {"p2a", std::nullopt},   // draw not given
      {"p0d", std::nullopt},   // no such ball
      {"q0a", std::nullopt},   {"p0", std::nullopt}, {"p10a", std::nullopt}, {"pxa", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sumBetSlotValue(c.slot, draws), c.want) << "slot " << c.slot;
  EXPECT_EQ(sumBetSlotValue("p0a", {}), std::nullopt);
}

TEST(SumBetPicksByRules, DefaultRulesOnTwoDraws) {
  const std::vector<DrawBalls> draws = {{3, 8, 5}, {9, 1, 4}};
  // Each code is the last digit of the sum. 3+8=11 gives 1, 8+5=13 gives 3, 3+5 gives 8, 3+9=12
  // gives 2, 8+1 gives 9 and 5+4 gives 9.
  const std::vector<SumBetPick> want = {
      pick("上期百位+上期十位", 1, true, 0),   pick("上期十位+上期个位", 3, true, 0),
      pick("上期百位+上期个位", 8, true, 0),   pick("上期百位+上上期百位", 2, true, 0),
      pick("上期十位+上上期十位", 9, true, 0), pick("上期个位+上上期个位", 9, true, 0),
  };
  EXPECT_EQ(SumBetPicksByRules({}, draws), want);
  // Rules with a blank side do not count: the defaults apply.
  EXPECT_EQ(SumBetPicksByRules({{"  ", "p0a", "1", false}, {"p0b", "", "", false}}, draws), want);
}

TEST(SumBetPicksByRules, RuleHandling) {
  const std::vector<DrawBalls> one = {{3, 8, 5}};
  const std::vector<DrawBalls> five = {{3, 8, 5}, {9, 1, 4}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  const std::vector<DrawBalls> six = {{3, 8, 5}, {9, 1, 4}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, 6, 5}};

  // A rule naming a draw that is not given makes no pick.
  EXPECT_TRUE(SumBetPicksByRules({{"p1a", "p0b", "", false}}, one).empty());
  EXPECT_TRUE(SumBetPicksByRules({{"p5a", "p0a", "", false}}, five).empty());
  // 7+3=10 gives code 0. p5a lies past the fifteen named slots, so its label is the slot text
  // itself.
  EXPECT_EQ(SumBetPicksByRules({{"p5a", "p0a", "", false}}, six),
            (std::vector<SumBetPick>{pick("p5a+上期百位", 0, true, 0)}));

  // A slot in capitals or with blanks is read, but labelled by its own trimmed text.
  EXPECT_EQ(SumBetPicksByRules({{"P0A", " p0b ", "", false}}, one),
            (std::vector<SumBetPick>{pick("P0A+p0b", 1, true, 0)}));

  // Disabled rules count as filled (no fallback) but make no pick.
  EXPECT_TRUE(SumBetPicksByRules({{"p0a", "p0b", "", true}, {"p0b", "p0c", "", true}}, one).empty());

  // Unreadable and disabled rules are skipped; the others keep their order.
  EXPECT_EQ(SumBetPicksByRules({{"p0c", "p0c", "3", false},
                                {"x", "p0a", "", false},
                                {"p0a", "p0b", "", true},
                                {"p0b", "p0b", "1", false}},
                               one),
            (std::vector<SumBetPick>{pick("上期个位+上期个位", 0, false, 3), pick("上期十位+上期十位", 6, false, 1)}));
}

TEST(SumBetPicksByRules, BallsField) {
  const std::vector<DrawBalls> one = {{3, 8, 5}};
  struct Case {
    std::string balls;
    bool all;
    int ball;
  };
  // Balls is read as a trimmed integer. A leading + or zero is allowed. The values 1 to 3 pick
  // that ball. Blank, ALL, 0, 4, negative, fractional or list values cover all balls.
  const std::vector<Case> cases = {
      {"2", false, 2}, {" 3 ", false, 3}, {"1", false, 1}, {"+2", false, 2}, {"02", false, 2},
      {"ALL", true, 0}, {"all", true, 0}, {"", true, 0},   {"0", true, 0},   {"4", true, 0},
      {"x", true, 0},   {"-1", true, 0},  {"1.0", true, 0}, {"1,2", true, 0},
  };
  for (const auto& c : cases) {
    const auto picks = SumBetPicksByRules({{"p0a", "p0b", c.balls, false}}, one);
    ASSERT_EQ(picks.size(), 1u) << "balls " << c.balls;
    EXPECT_EQ(picks[0].AllBalls, c.all) << "balls " << c.balls;
    EXPECT_EQ(picks[0].Ball, c.ball) << "balls " << c.balls;
    EXPECT_FALSE(picks[0].Fixed);
    EXPECT_FALSE(picks[0].Skip);
  }
}

TEST(ApplySumBetMap, ExpandsSkipsAndKeeps) {
  const SumBetPick seven = pick("L", 7, false, 2);
  std::vector<std::string> map(10);
  map[7] = "3,13";
  // Entry "3,13" has the digits 3, 1 and 3. They become one pick per distinct digit in ascending
  // order, 1 then 3. Each label gets the sum and the digit bought.
  EXPECT_EQ(ApplySumBetMap({seven}, map),
            (std::vector<SumBetPick>{pick("L(和值7→买1)", 1, false, 2), pick("L(和值7→买3)", 3, false, 2)}));

  // An entry without digits keeps the pick, marked to skip.
  for (const std::string entry : {"", " ,x "}) {
    map[7] = entry;
    EXPECT_EQ(ApplySumBetMap({seven}, map), (std::vector<SumBetPick>{pick("L", 7, false, 2, true)})) << entry;
  }

  // A digit beyond the map, or no map at all, leaves the pick alone.
  EXPECT_EQ(ApplySumBetMap({seven}, {"1", "2", "3", "4", "5"}), (std::vector<SumBetPick>{seven}));
  EXPECT_EQ(ApplySumBetMap({seven}, {}), (std::vector<SumBetPick>{seven}));
  SumBetPick negative = pick("N", -1, true, 0);
  EXPECT_EQ(ApplySumBetMap({negative}, map), (std::vector<SumBetPick>{negative}));

  // Picks keep their order; Fixed travels unchanged.
  SumBetPick fixed0 = pick("A", 0, true, 0);
  fixed0.Fixed = true;
  SumBetPick expanded = pick("A(和值0→买9)", 9, true, 0);
  expanded.Fixed = true;
  // Entry 0 turns code 0 into 9. Entry "05" gives two picks, for 0 and 5. Fixed is copied onto
  // each expanded pick.
  map = {"9", "", "", "", "", "", "", "05"};
  EXPECT_EQ(ApplySumBetMap({fixed0, seven}, map),
            (std::vector<SumBetPick>{expanded, pick("L(和值7→买0)", 0, false, 2), pick("L(和值7→买5)", 5, false, 2)}));
}

TEST(SumBetPicks, SixFixedPairs) {
  const std::vector<SumBetPick> want = {
      pick("百位+十位", 1, true, 0),          pick("十位+个位", 3, true, 0),
      pick("百位+个位", 8, true, 0),          pick("上期百位+上上期百位", 2, true, 0),
      pick("上期十位+上上期十位", 9, true, 0), pick("上期个位+上上期个位", 9, true, 0),
  };
  // The first three labels name only the position, and the codes match the default rules on the
  // same two draws.
  EXPECT_EQ(SumBetPicks(3, 8, 5, 9, 1, 4), want);
}

}  // namespace
}  // namespace vo28::model
