/*
 * Tests the random pickers. They decide how many picks a category draws from a min..max range, how
 * an amount is drawn for a code's kind from the plan's ranges and step, and which floor and kind a
 * code maps to. They also cover how the main and single-ball planes turn pools, odds and balls
 * into items, and how fixed and same-number digits are kept. ScriptedRandom feeds chosen draws so
 * one value can be traced, SeededRandom runs many draws to check the set of reachable results, and
 * LogLines captures log output for substring checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "plans/balls.h"
#include "plans/codes.h"
#include "plans/random_picks.h"
#include "plans_testing.h"

namespace vo28::plans {
namespace {

using model::RandomPlanConfig;
using testing::amountsOf;
using testing::codesOf;
using testing::LogLines;
using testing::oddsFor;
using testing::ScriptedRandom;

// The shared starting plan: every main code and the single-ball codes in their standard order;
// tests copy it and change single fields.
RandomPlanConfig defaults() { return model::DefaultRandomPlanConfig(randomBetAllMainCodes(), single13CodeOrder()); }

TEST(RandomPicks, SegmentCountBounds) {
  ScriptedRandom r;
  // A 0..0 range switches the category off, which differs from drawing a count of zero.
  EXPECT_TRUE(segmentCount(0, 0, r).off);
  // The cases show swapped bounds being reordered (5..3 reads as 3..5) and a negative minimum
  // raised to 0. The scripted int works as an offset from the low bound, so {5, 3, 2} gives 3 + 2
  // = 5 and {-2, 3, 3} gives 0 + 3 = 3.
  struct Case {
    long long min, max;
    int draw, want;
  } cases[] = {
      {0, 2, 0, 0}, {0, 2, 2, 2}, {5, 3, 0, 3}, {5, 3, 2, 5}, {-2, 3, 0, 0}, {-2, 3, 3, 3}, {4, 4, 0, 4},
  };
  for (const auto& c : cases) {
    r.ints = {c.draw};
    auto sc = segmentCount(c.min, c.max, r);
    EXPECT_FALSE(sc.off);
    EXPECT_EQ(sc.count, c.want) << c.min << ".." << c.max << " draw " << c.draw;
  }
  // Over many seeded draws, -2..3 must reach each of 0..3 and nothing outside it.
  SeededRandom s(7);
  std::set<int> seen;
  for (int i = 0; i < 400; ++i) seen.insert(segmentCount(-2, 3, s).count);
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
  // A range wholly below zero is not off: it is a live category with a count of 0.
  EXPECT_EQ(segmentCount(-5, -1, s).count, 0) << "both bounds below zero draw nothing";
}

TEST(RandomPicks, AmountsOfAKind) {
  ScriptedRandom r;
  RandomPlanConfig p = defaults();  // 10..100, step 50, whole amounts
  // With step 50 from 10 only 10 and 60 fit under 100 (110 would pass it), so int draw 0 gives
  // "10" and draw 1 gives "60".
  r.ints = {0};
  EXPECT_EQ(randomBetPickAmount(kKindSum, p, r), "10");
  r.ints = {1};
  EXPECT_EQ(randomBetPickAmount(kKindSum, p, r), "60");
  SeededRandom s(3);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) seen.insert(randomBetPickAmount(kKindSum, p, s));
  EXPECT_EQ(seen, (std::set<std::string>{"10", "60"}));
  // With the maximum equal to the minimum, only the minimum can come out.
  p.AmountSumMax = "10";
  EXPECT_EQ(randomBetPickAmount(kKindSum, p, s), "10");

  RandomPlanConfig q = defaults();
  // Step 0 takes the float draw across the range: 10 + 0.278 × 90 = 35.02, kept to cents while
  // AmountInteger is off; with it on, 10 + 0.5 × 90 = 55.
  q.AmountStep = 0;
  q.AmountInteger = false;
  r.floats = {0.278};
  EXPECT_EQ(randomBetPickAmount(kKindTwoSide, q, r), "35.02");
  q.AmountInteger = true;
  r.floats = {0.5};
  EXPECT_EQ(randomBetPickAmount(kKindTwoSide, q, r), "55");

  // Blank kind range: the plan-wide range; a blank kind minimum reads as 1.
  q.AmountDigitsMin = q.AmountDigitsMax = "";
  q.AmountMin = "5";
  q.AmountMax = "7";
  // A float draw near 1 lands on the top of the plan-wide 5..7.
  r.floats = {0.99};
  EXPECT_EQ(randomBetPickAmount(kKindDigits, q, r), "7");
  // Only the kind maximum set: the kind range becomes 1..50, so draw 0.0 gives "1" and 0.9999
  // gives "50".
  q.AmountDigitsMax = "50";
  r.floats = {0.0};
  EXPECT_EQ(randomBetPickAmount(kKindDigits, q, r), "1");
  r.floats = {0.9999};
  EXPECT_EQ(randomBetPickAmount(kKindDigits, q, r), "50");
  EXPECT_EQ(randomBetPickAmount(kKindNone, q, r), "5") << "kind 0 uses the plan-wide range";

  // An unparsable kind minimum and a kind range with min above max both give "10" here. Neither
  // takes the plan-wide 5..7 nor the swapped 20..80.
  q.AmountLHHMin = "abc";
  EXPECT_EQ(randomBetPickAmount(kKindLHH, q, r), "10");
  q.AmountLHHMin = "80";
  q.AmountLHHMax = "20";
  EXPECT_EQ(randomBetPickAmount(kKindLHH, q, r), "10");
}

// Plans are typed in by hand and stored as they were typed: a step or a count of any 64-bit
// size draws within the plan's ranges, never overflows, wraps or divides by zero.
TEST(RandomPicks, StoredStepsAndCountsOfAnySize) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  // Each scripted int chooses a step index from the minimum. A step whose cents pass or wrap the
  // 64-bit range leaves only the minimum. Where the step fits, draw × step is the amount: step
  // 1e12 with draw 7 gives 7e12. A step equal to the whole range with draw 1 reaches the maximum
  // exactly, and one more than the range leaves only 0.
  struct StepCase {
    long long step;
    const char *min, *max;
    int draw;
    const char* want;
  } steps[] = {
      {92'233'720'368'547'758, "10", "100", 5, "10"},     // the last step whose cents fit
      {92'233'720'368'547'759, "10", "100", 5, "10"},     // its cents pass the 64-bit range
      {4'611'686'018'427'387'904, "10", "100", 5, "10"},  // its cents wrap to exactly 0
      {kMax, "10", "100", 5, "10"},
      {kMin, "10", "100", 0, "10"},                       // no step: the float draw
      {1, "0", "90000000000000", 3, "3"},                 // the widest range amounts allow
      {1'000'000'000'000, "0", "90000000000000", 7, "7000000000000"},
      {90'000'000'000'000, "0", "90000000000000", 1, "90000000000000"},
      {90'000'000'000'001, "0", "90000000000000", 1, "0"},
  };
  for (const auto& c : steps) {
    RandomPlanConfig p = defaults();
    p.AmountStep = c.step;
    p.AmountSumMin = c.min;
    p.AmountSumMax = c.max;
    ScriptedRandom r;
    r.ints = {c.draw};
    EXPECT_EQ(randomBetPickAmount(kKindSum, p, r), c.want) << "step " << c.step;
  }

  // Counts are held to 1,000,000: draws up to that cap pass through, a one-point range at 3e9 or
  // kMax gives the cap, swapped or negative-starting bounds still draw from 0, and a range ending
  // below zero gives 0.
  struct CountCase {
    long long min, max;
    int draw, want;
  } counts[] = {
      {0, kMax, 5, 5},
      {kMax, 0, 999'999, 999'999},
      {kMin, kMax, 1'000'000, 1'000'000},
      {kMax, kMax, 0, 1'000'000},
      {3'000'000'000, 3'000'000'000, 0, 1'000'000},
      {kMin, -1, 3, 0},
  };
  for (const auto& c : counts) {
    ScriptedRandom r;
    r.ints = {c.draw};
    auto sc = segmentCount(c.min, c.max, r);
    EXPECT_FALSE(sc.off);
    EXPECT_EQ(sc.count, c.want) << c.min << ".." << c.max;
  }

  // A whole plan of such numbers still bets every candidate once.
  RandomPlanConfig p = defaults();
  // This step's cents wrap to 0, so every amount is the minimum "10". The two-side range 0..kMax
  // is capped and still cannot bet a candidate twice.
  p.AmountStep = 4'611'686'018'427'387'904;
  p.TwoSideMin = 0;
  p.TwoSideMax = kMax;
  // The other main categories are off so only the four two-side codes can be drawn.
  p.SumMin = p.SumMax = p.ComboMin = p.ComboMax = 0;
  SeededRandom s(11);
  auto items = buildMainRandomBetItems(oddsFor({"DX1", "DX2", "DS3", "DS4"}), p, s, {});
  ASSERT_TRUE(items.ok());
  EXPECT_LE(items.value.size(), 4u);
  for (const auto& it : items.value) EXPECT_EQ(it.Amount, "10");
}

TEST(RandomPicks, FloorsAndKinds) {
  // Floors come back in cents from the code's kind minimum: "12.5" → 1250, "40" → 4000. A blank
  // kind minimum falls back to the plan's "3" → 300.
  RandomPlanConfig p;
  p.AmountMin = "3";
  p.AmountTwoSideMin = "12.5";
  p.AmountSpecialMin = "40";
  EXPECT_EQ(randomBetMinAmountForCode("JDX5", p), 1250) << "floor of JDX5 is the two-sided minimum";
  EXPECT_EQ(randomBetMinAmountForCode("BZ4", p), 4000);
  EXPECT_EQ(randomBetMinAmountForCode("HZ3", p), 300) << "blank kind minimum: the plan's";
  EXPECT_EQ(randomBetMinAmountForCode("B1LHH_L", p), 300) << "per-ball dragon belongs to no kind";
  // A plan minimum of "0" gives a 0-cent floor, yet the item amount helper still reports "1".
  p.AmountMin = "0";
  EXPECT_EQ(randomBetMinAmountForCode("HZ3", p), 0);
  EXPECT_EQ(minItemAmount("HZ3", p), "1");

  // Kind lookup ignores letter case: "hz3" reads as a sum code.
  EXPECT_EQ(randomBetAmountKindForCode("hz3"), kKindSum);
  EXPECT_EQ(randomBetAmountKindForCode("ZH10"), kKindCombo);
  EXPECT_EQ(randomBetAmountKindForCode("LHH_HE"), kKindLHH);
  EXPECT_EQ(randomBetAmountKindForCode("JDX6"), kKindTwoSide);
  EXPECT_EQ(randomBetAmountKindForCode("B2LM_DA"), kKindSingleTwoSide);
  EXPECT_EQ(randomBetAmountKindForCode("B3QH9"), kKindDigits);
  EXPECT_EQ(randomBetAmountKindForCode("SB1"), kKindNone);
}

TEST(RandomPicks, MainPlaneStaysInsidePoolsRangesAndOdds) {
  RandomPlanConfig p = defaults();
  // The pool mixes case ("ds4" matches odds key "DS4"). It holds HZ7 with no odds and the colour
  // code SB1, while the odds hold DX2 outside the pool. Items may only come from pool ∩ odds, with
  // colours excluded.
  p.MainPool = {"DX1", "ds4", "ZH7", "ZH10", "HZ5", "HZ6", "HZ7", "JDX5", "SB1"};
  // A special count of 1..1 with the amount range 7..7 puts JDX5 in every run at "7".
  p.SpecialMin = 1;
  p.SpecialMax = 1;
  p.AmountSpecialMin = p.AmountSpecialMax = "7";
  // Sum wants 2..5 picks but only HZ5 and HZ6 have odds, so exactly two are bet.
  p.SumMin = 2;
  p.SumMax = 5;
  auto odds = oddsFor({"DX1", "DS4", "ZH7", "ZH10", "HZ5", "HZ6", "JDX5", "SB1", "DX2"});
  SeededRandom s(11);
  for (int i = 0; i < 100; ++i) {
    auto r = buildMainRandomBetItems(odds, p, s, {});
    ASSERT_TRUE(r.ok());
    int twoSide = 0, combo = 0, sum = 0, special = 0;
    std::set<std::string> distinct;
    for (const auto& it : r.value) {
      EXPECT_TRUE(odds.count(it.KeyCode)) << it.KeyCode;
      EXPECT_NE(it.KeyCode, "HZ7") << "no odds";
      EXPECT_NE(it.KeyCode, "SB1") << "colours are never drawn";
      EXPECT_NE(it.KeyCode, "DX2") << "not in the pool";
      EXPECT_TRUE(distinct.insert(it.KeyCode).second);
      EXPECT_EQ(it.Odds, "9.8");
      switch (randomBetAmountKindForCode(it.KeyCode)) {
        // JDX5 reports the two-side kind but is drawn under the special count, so it is tallied
        // apart.
        case kKindTwoSide: it.KeyCode == "JDX5" ? ++special : ++twoSide; break;
        case kKindCombo: ++combo; break;
        case kKindSum: ++sum; break;
        default: ADD_FAILURE() << it.KeyCode;
      }
      if (it.KeyCode == "JDX5") {
        EXPECT_EQ(it.Amount, "7") << "specials take the special range";
      } else {
        EXPECT_TRUE(it.Amount == "10" || it.Amount == "60") << it.Amount;
      }
    }
    EXPECT_EQ(twoSide, 1);
    EXPECT_EQ(special, 1);
    EXPECT_GE(combo, 1);
    EXPECT_LE(combo, 2) << "only two combination codes have odds";
    EXPECT_GE(sum, 2) << "2..5 but only two sum codes";
    EXPECT_LE(sum, 2);
  }
  // A category with a count but no code with odds is skipped with its line.
  LogLines log;
  // A pool of only HZ7, which has no odds: the count is drawn, then the category is skipped with a
  // log line, and the result is still ok but empty.
  RandomPlanConfig only = defaults();
  only.MainPool = {"HZ7"};
  auto r = buildMainRandomBetItems(odds, only, s, log.fn());
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.value.empty());
  EXPECT_TRUE(log.has("自动投注: 主势盘·和值 本单注数=")) << log.all();
  EXPECT_TRUE(log.has("但玩法池与赔率无交集，本类跳过"));
}

TEST(RandomPicks, SingleBallPlaneByModeAndBalls) {
  auto allOdds = oddsFor(single13CodeOrder());
  SeededRandom s(5);

  // martingale with an empty single pool still bets digits: the thirty digit codes are the pool.
  RandomPlanConfig m;
  m.BetMode = "martingale";
  m.MartingaleEnabled = true;
  m.MartingalePickCount = 2;
  m.SingleBalls = {1, 3};
  // Two picks on each of two balls gives the four items checked below.
  m.AmountMin = "5";
  auto r = buildSingle13RandomBetItemsFixed(allOdds, nullptr, m, s, {});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), 4u);
  for (const auto& it : r.value) {
    EXPECT_TRUE(it.KeyCode.starts_with("B1QH") || it.KeyCode.starts_with("B3QH")) << it.KeyCode;
  }

  // random mode: a pool without digit codes never bets digits.
  RandomPlanConfig rnd = model::DefaultRandomPlanConfig({}, {"LHH_L", "LHH_H", "B2LM_DA", "B2LM_X"});
  // The single two-side count is live, but only non-digit codes are in the pool, so every item
  // must be free of "QH".
  rnd.SingleTwoSideMin = 1;
  rnd.SingleTwoSideMax = 2;
  for (int i = 0; i < 50; ++i) {
    auto x = buildSingle13RandomBetItemsFixed(allOdds, nullptr, rnd, s, {});
    ASSERT_TRUE(x.ok());
    for (const auto& it : x.value) EXPECT_EQ(it.KeyCode.find("QH"), std::string::npos) << it.KeyCode;
  }

  // SingleBalls [2]: digits on ball 2 when it is allowed, else on the one allowed ball.
  RandomPlanConfig d = defaults();
  // LHH off leaves digits as the only single-ball category.
  d.LHHMin = d.LHHMax = 0;
  d.SingleBalls = {2};
  for (int i = 0; i < 20; ++i) {
    auto x = buildSingle13RandomBetItemsFixed(allOdds, nullptr, d, s, {});
    ASSERT_TRUE(x.ok());
    ASSERT_FALSE(x.value.empty());
    for (const auto& it : x.value) EXPECT_TRUE(it.KeyCode.starts_with("B2QH")) << it.KeyCode;
  }
  // With odds only for ball 1's digits, the digit picks move to ball 1 although SingleBalls asks
  // for ball 2.
  auto ball1Only = oddsFor({"B1QH0", "B1QH1", "B1QH2", "B1QH3", "B1QH4", "B1QH5"});
  auto x = buildSingle13RandomBetItemsFixed(ball1Only, nullptr, d, s, {});
  ASSERT_TRUE(x.ok());
  ASSERT_FALSE(x.value.empty());
  for (const auto& it : x.value) EXPECT_TRUE(it.KeyCode.starts_with("B1QH")) << it.KeyCode;
}

TEST(RandomPicks, MartingaleWithChosenBallsBetsOnlyDigits) {
  RandomPlanConfig p = defaults();
  p.BetMode = "random";
  p.MartingaleEnabled = true;  // only reachable outside the placer; the rule keys on the switch
  p.SingleBalls = {1};
  // A single two-side count of 1 is set, yet with martingale on and a chosen ball only ball 1's
  // digits are bet, and the log says so.
  p.SingleTwoSideMin = p.SingleTwoSideMax = 1;
  LogLines log;
  SeededRandom s(2);
  auto r = buildSingle13RandomBetItemsFixed(oddsFor(single13CodeOrder()), nullptr, p, s, log.fn());
  ASSERT_TRUE(r.ok());
  for (const auto& it : r.value) EXPECT_TRUE(it.KeyCode.starts_with("B1QH")) << it.KeyCode;
  EXPECT_TRUE(log.has("本单只下「数字位」")) << log.all();
}

TEST(RandomPicks, FixedNumbersAreKeptOrRedrawn) {
  RandomPlanConfig p;
  p.BetMode = "martingale";
  p.MartingaleEnabled = true;
  p.MartingalePickCount = 1;
  p.SingleBalls = {1, 2};
  auto odds = oddsFor(single13CodeOrder());
  // Removing B2QH5 makes ball 2's stored number unbettable, forcing a fresh random digit for that
  // ball.
  odds.erase("B2QH5");
  // Fixed numbers are kept per ball; ball 1 holds two codes while the pick count is 1.
  FixedNumbers fixed = {{1, {"B1QH4", "B1QH9"}}, {2, {"B2QH5"}}};
  LogLines log;
  SeededRandom s(9);
  auto r = buildSingle13RandomBetItemsFixed(odds, &fixed, p, s, log.fn());
  ASSERT_TRUE(r.ok());
  auto codes = codesOf(r.value);
  ASSERT_EQ(codes.size(), 3u) << "both fixed codes of ball 1, whatever the count, and one random for ball 2";
  EXPECT_EQ(codes[0], "B1QH4");
  EXPECT_EQ(codes[1], "B1QH9");
  EXPECT_TRUE(codes[2].starts_with("B2QH"));
  // Kept and redrawn balls each log their own line, naming the ball's label.
  EXPECT_TRUE(log.has("自动投注: 倍投固定号码 第一球(百位) 沿用上期号码：[B1QH4 B1QH9]")) << log.all();
  EXPECT_TRUE(log.has("自动投注: 倍投固定号码 第二球(十位) 的号在当前盘面无赔率，本期改为随机"));
}

TEST(RandomPicks, NothingDrawableLogsTheTargets) {
  RandomPlanConfig p = defaults();
  p.SinglePool = {"LHH_L"};
  LogLines log;
  SeededRandom s(1);
  auto r = buildSingle13RandomBetItemsFixed(oddsFor({"B1QH1"}), nullptr, p, s, log.fn());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.empty());
  // The log names the category and the target count that could not be met.
  EXPECT_TRUE(log.has("自动投注: 单球·龙虎合 目标 1 注但勾选与赔率无交集")) << log.all();
}

TEST(RandomPicks, ItemSummaryIsCutAfter1500Bytes) {
  Items items;
  // 200 items, each of several bytes when formatted, are far more than the 1500-byte cut.
  for (int i = 0; i < 200; ++i) items.push_back({"10", "HZ" + std::to_string(i % 28 + 1), "9.8"});
  const std::string s = formatRandomBetItemsLog(items);
  // After 1500 bytes the summary stops at an item boundary past the limit and appends an ellipsis,
  // so its size lands between 1500 and 1600.
  EXPECT_TRUE(s.ends_with("…"));
  EXPECT_GT(s.size(), 1500u);
  EXPECT_LT(s.size(), 1600u);
  // Each item formats as label(code)×amount@odds, joined by "; ". A digit code's label is its
  // digit.
  EXPECT_EQ(formatRandomBetItemsLog({{"10", "DX1", "1.98"}, {"5", "B2QH7", "9.8"}}), "大(DX1)×10@1.98; 7(B2QH7)×5@9.8");
}

TEST(Balls, ResolveBallsForAPick) {
  auto first = [](int) { return 0; };
  auto second = [](int) { return 1; };
  // The chosen balls meet the allowed ones: {1, 3} ∩ {2, 3} = {3}.
  EXPECT_EQ(resolveSingleBallsForPick({1, 3}, {2, 3}, first), (std::vector<long long>{3}));
  // No chosen ball is allowed, so the picker's index chooses among the allowed balls: index 1
  // gives 3 and index 0 gives 2.
  EXPECT_EQ(resolveSingleBallsForPick({1}, {2, 3}, second), (std::vector<long long>{3}));
  EXPECT_EQ(resolveSingleBallsForPick({1}, {2, 3}, first), (std::vector<long long>{2}));
  // With nothing chosen the first allowed ball is used, whether the picker returns an out-of-range
  // 9 or is null.
  EXPECT_EQ(resolveSingleBallsForPick({}, {2, 3}, [](int) { return 9; }), (std::vector<long long>{2}));
  EXPECT_EQ(resolveSingleBallsForPick({}, {2, 3}, nullptr), (std::vector<long long>{2}));
  EXPECT_TRUE(resolveSingleBallsForPick({1}, {}, first).empty());
  // Duplicates are removed and the result comes back sorted.
  EXPECT_EQ(resolveSingleBallsForPick({3, 1, 3}, {1, 2, 3}, first), (std::vector<long long>{1, 3}));

  EXPECT_EQ(singleBallLabelList({1, 3}), "第一球(百位),第三球(个位)");
  // A ball number outside 1..3 gets a placeholder label.
  EXPECT_EQ(singleBallLabel(6), "第?球");
  // The digit is read after trimming and regardless of case; a non-digit code or one with no
  // trailing digit gives -1.
  EXPECT_EQ(digitOfSingleCode(" b2qh7 "), 7);
  EXPECT_EQ(digitOfSingleCode("LHH_L"), -1);
  EXPECT_EQ(digitOfSingleCode("B1QH"), -1);

  SeededRandom s(4);
  // The count is clamped to 1..10, and the digits come out sorted and distinct.
  for (int n : {-3, 1, 4, 10, 12}) {
    auto d = pickRandomDigits(n, s);
    EXPECT_EQ(d.size(), static_cast<std::size_t>(std::clamp(n, 1, 10)));
    EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
    EXPECT_EQ(std::set<int>(d.begin(), d.end()).size(), d.size());
  }
}

TEST(Balls, SameNumberSelection) {
  auto odds = oddsFor(single13CodeOrder());
  SeededRandom s(8);
  RandomPlanConfig p;
  p.SameNumberAcrossBalls = true;
  // Pick counts 0 and 1 give one digit on each of three balls (3 items). Counts 2 and 7 both give
  // two digits (6 items), so the count is held at 2.
  for (long long pc : {0LL, 1LL, 2LL, 7LL}) {
    p.MartingalePickCount = pc;
    auto items = buildSameNumberItems(odds, nullptr, p, s, {});
    EXPECT_EQ(items.size(), pc >= 2 ? 6u : 3u) << pc;
    // the same digits on every ball
    std::set<int> digits;
    for (const auto& it : items) digits.insert(digitOfSingleCode(it.KeyCode));
    EXPECT_EQ(digits.size(), pc >= 2 ? 2u : 1u);
  }

  p.MartingalePickCount = 2;
  // Ball 1's fixed list has three codes but only the first two digits (4, 9) are used, repeated on
  // every ball.
  FixedNumbers fixed = {{1, {"B1QH4", "B1QH9", "B1QH2"}}};
  EXPECT_EQ(codesOf(buildSameNumberItems(odds, &fixed, p, s, {})),
            (std::vector<std::string>{"B1QH4", "B1QH9", "B2QH4", "B2QH9", "B3QH4", "B3QH9"}));

  // Only ball 3 is bet; the fixed digits 5, 2 come out ascending and each item takes the plan
  // minimum "2.5".
  p.SingleBalls = {3};
  fixed = {{1, {"B1QH5", "B1QH2"}}};
  p.AmountMin = "2.5";
  auto items = buildSameNumberItems(odds, &fixed, p, s, {});
  EXPECT_EQ(codesOf(items), (std::vector<std::string>{"B3QH2", "B3QH5"}));
  EXPECT_EQ(amountsOf(items), (std::vector<std::string>{"2.5", "2.5"}));

  // Empty SingleBalls means all three balls. The missing B2QH5 drops one item, and the log counts
  // it as one lacking odds.
  p.SingleBalls = {};
  odds.erase("B2QH5");
  LogLines log;
  items = buildSameNumberItems(odds, &fixed, p, s, log.fn());
  EXPECT_EQ(codesOf(items), (std::vector<std::string>{"B1QH2", "B1QH5", "B2QH2", "B3QH2", "B3QH5"}));
  EXPECT_TRUE(log.has("自动投注: 三球同号 号码=[2 5] 位置=[1 2 3] 每位置 2 注 → 合计 5 注（缺赔率 1 个）")) << log.all();

  // With no odds at all, same-number mode turns into an error from the single-ball builder.
  auto r = buildSingle13RandomBetItemsFixed(OddsMap{}, nullptr, p, s, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "三球同号模式本期没有可下注号码（检查盘面赔率）");
}

}  // namespace
}  // namespace vo28::plans
