/*
 * Tests for martingale (loss-ladder) betting. They cover parsing ladder text into cent amounts,
 * picking a ladder text by mode, and storing per-ball state as JSON. They also cover
 * prepareMartingalePlanFrom, which turns the previous issue's per-slot hit result into this
 * issue's amount per slot. State passes from issue to issue: each call returns a new
 * MartingaleState that the next call must be given. Its Seen issue keeps a repeated previous issue
 * from moving the ladder twice. The helpers martingalePlan and result build an enabled martingale
 * config and a PrevIssueResult.
 */
#include <gtest/gtest.h>

#include "plans/martingale.h"
#include "plans_testing.h"

namespace vo28::plans {
namespace {

using model::RandomPlanConfig;
using testing::LogLines;

// Entries may be split by commas, dashes, Chinese punctuation or spaces, and a leading minus reads
// as a separator, so -5 gives 500. The form a*r*n gives n steps starting at a, each r times the
// last, rounded to cents: 100*1.15*4 gives 100, 115, 132.25, 152.0875, which rounds to 15209. A
// missing count or a zero count gives six steps. A zero ratio or an unreadable start drops the
// whole entry.
TEST(MartingaleLadder, Syntax) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<Cents> want;
  } cases[] = {
      {{"100,300,900,2700"}, {10000, 30000, 90000, 270000}},
      {{"100*3*4"}, {10000, 30000, 90000, 270000}},
      {{"100-300-900-2700"}, {10000, 30000, 90000, 270000}},
      {{"100、300，900；2700"}, {10000, 30000, 90000, 270000}},
      {{"100–300—900"}, {10000, 30000, 90000}},
      {{"50*2"}, {5000, 10000, 20000, 40000, 80000, 160000}},
      {{"abc, 100, -5, 200*2*3"}, {10000, 500, 20000, 40000, 80000}},
      {{"100*1.1*3"}, {10000, 11000, 12100}},
      {{"100*1.15*4"}, {10000, 11500, 13225, 15209}},
      {{"0.1*3*3"}, {10, 30, 90}},
      {{"10*0*3", "x*2", "5*2*0"}, {500, 1000, 2000, 4000, 8000, 16000}},
      {{"0", " 2.5 "}, {0, 250}},
      {{"100", "200 300"}, {10000, 20000, 30000}},
      {{""}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseMartingaleAmounts(c.texts), c.want) << c.texts[0];
  }
  // 2000 plain entries are cut to the first 1000, so the last one kept is 1000, which is 100000
  // cents.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += std::to_string(i + 1) + ",";
  auto l = parseMartingaleAmounts({many});
  ASSERT_EQ(l.size(), 1000u);
  EXPECT_EQ(l.back(), 100000);
  EXPECT_EQ(parseMartingaleAmounts({"1*1.001*5000"}).size(), 1000u) << "long geometric ladders stop at 1000 values";
  EXPECT_LT(parseMartingaleAmounts({"1*1000*5000"}).size(), 20u) << "absurd amounts stop the ladder";
}

// An empty per-mode list does not win. With openmap's own list empty, another ladder mode's list
// is used, and once martingale has a list that one is preferred. Modes with their own non-empty
// list (lhmap, sumbet1) keep it, and sumbet2 with none takes martingale's.
TEST(MartingaleLadder, ChoiceByMode) {
  RandomPlanConfig p;
  p.MartingaleAmounts = {"1,2"};
  EXPECT_EQ(planLadderTexts(p, "openmap"), p.MartingaleAmounts);
  p.MartingaleAmountsByMode["lhmap"] = {"7"};
  p.MartingaleAmountsByMode["openmap"] = {};
  EXPECT_EQ(planLadderTexts(p, "openmap"), (std::vector<std::string>{"7"})) << "another ladder mode's list";
  p.MartingaleAmountsByMode["martingale"] = {"5"};
  EXPECT_EQ(planLadderTexts(p, "OpenMap"), (std::vector<std::string>{"5"}));
  EXPECT_EQ(planLadderTexts(p, "lhmap"), (std::vector<std::string>{"7"}));
  p.MartingaleAmountsByMode["sumbet1"] = {"9"};
  EXPECT_EQ(planLadderTexts(p, "sumbet1"), (std::vector<std::string>{"9"}));
  EXPECT_EQ(planLadderTexts(p, "sumbet2"), (std::vector<std::string>{"5"}));
}

TEST(MartingaleState, JsonRoundTripAndOlderForms) {
  MartingaleState s;
  s.Levels = {{3, 2}, {1, 1}};
  s.Numbers = {"B1QH3"};
  s.Seen = "3494200";
  s.LastHit = true;
  s.RegenBalls = {2};
  s.Lines = {{"3494201", 1, "上期百位+上期十位|1", {"B1QH3", "B1QH4"}, 2}, {"3494201", 2, "", {}, 0}};
  s.LinesSeen = "3494201";
  // Keys appear only when set, except level, which is always written. Map keys become strings in
  // ascending order. A line with an empty rule, no codes and level 0 keeps only issue and ball.
  const std::string j = martingaleStateJSON(s);
  EXPECT_EQ(j,
            R"({"level":0,"levels":{"1":1,"3":2},"numbers":["B1QH3"],"seen":"3494200","last_hit":true,"regen_balls":[2],)"
            R"("lines":[{"issue":"3494201","ball":1,"rule":"上期百位+上期十位|1","codes":["B1QH3","B1QH4"],"level":2},)"
            R"({"issue":"3494201","ball":2}],"lines_seen":"3494201"})");
  auto back = parseMartingaleState(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  EXPECT_EQ(martingaleStateJSON(MartingaleState{}), R"({"level":0})");

  // The older single-level form spreads its level over balls 1 to 3 and keeps Level as read, so
  // saving writes the same value back.
  auto old = parseMartingaleState(R"({"level":2})");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Levels, (std::map<long long, long long>{{1, 2}, {2, 2}, {3, 2}}));
  EXPECT_EQ(old->Level, 2) << "written back as read";
  // A negative level is read as 0. Text that is not JSON, or a levels value that is not an object,
  // rejects the whole state.
  EXPECT_EQ(parseMartingaleState(R"({"level":-4})")->Level, 0);
  EXPECT_FALSE(parseMartingaleState("not json"));
  EXPECT_FALSE(parseMartingaleState(R"({"levels":[1,2]})"));
  // The mode in the key is trimmed and lower-cased, and an empty mode becomes martingale.
  EXPECT_EQ(martingaleStateKey(5, " OpenMap "), "martingale_state:5:openmap");
  EXPECT_EQ(martingaleStateKey(5, ""), "martingale_state:5:martingale");
}

// A stored level beyond any ladder (at most 1000 steps), or no whole number in range, is no
// stored level: the account starts at the bottom of the ladder instead of reading garbage.
TEST(MartingaleState, LevelsOutsideTheLadderAreNoStoredLevel) {
  struct Case {
    const char* text;
    long long level;
    std::map<long long, long long> levels;
    long long lineLevel;
  };
  // Accepted levels run from 0 to 999. Out-of-range or huge values are dropped, but other entries
  // in the same map are kept, so only ball 2 survives. A fractional line level is cut toward zero,
  // so 7.9 becomes 7.
  const Case cases[] = {
      {R"({"level":1e300})", 0, {}, 0},
      {R"({"level":-1e300})", 0, {}, 0},
      {R"({"level":18446744073709551615})", 0, {}, 0},
      {R"({"level":1000})", 0, {}, 0},
      {R"({"level":999})", 999, {{1, 999}, {2, 999}, {3, 999}}, 0},
      {R"({"levels":{"1":1e300,"2":4,"3":1000}})", 0, {{2, 4}}, 0},
      {R"({"levels":{"1":9223372036854775807}})", 0, {}, 0},
      {R"({"lines":[{"issue":"1","ball":1e300,"level":1e19}]})", 0, {}, 0},
      {R"({"lines":[{"issue":"1","ball":2,"level":7.9}]})", 0, {}, 7},
  };
  for (const auto& c : cases) {
    auto s = parseMartingaleState(c.text);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->Level, c.level) << c.text;
    EXPECT_EQ(s->Levels, c.levels) << c.text;
    if (!s->Lines.empty()) {
      EXPECT_EQ(s->Lines[0].Level, c.lineLevel) << c.text;
    }
    // Whatever was parsed, even after dropping values, must survive a second write and read
    // unchanged.
    auto back = parseMartingaleState(martingaleStateJSON(*s));
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, *s) << c.text;
  }
}

// Builds a plan in martingale mode with the ladder switched on and ladderText as its only ladder
// text.
RandomPlanConfig martingalePlan(const std::string& ladderText) {
  RandomPlanConfig p;
  p.BetMode = "martingale";
  p.MartingaleEnabled = true;
  p.MartingaleAmounts = {ladderText};
  return p;
}

// Builds a previous-issue result from slot outcomes, with AnyHit set when any slot hit.
PrevIssueResult result(const std::string& issue, std::map<int, bool> slots) {
  PrevIssueResult r;
  r.PrevIssue = issue;
  r.Slots = std::move(slots);
  for (const auto& [s, h] : r.Slots) r.AnyHit = r.AnyHit || h;
  return r;
}

TEST(MartingalePrepare, LossLadderClimbsAndWraps) {
  auto p = martingalePlan("100,300,900,2700");
  MartingaleState st;
  LogLines log;
  // First issue with a fresh state only notes the previous issue.
  auto mp = prepareMartingalePlanFrom(p, "101", 1, st, result("100", {{1, false}}), log.fn());
  ASSERT_TRUE(mp.Active);
  EXPECT_EQ(mp.Amounts[1], 10000);
  EXPECT_EQ(mp.State.Seen, "100");
  EXPECT_TRUE(log.has("自动投注: 倍投从第一档开始（本期=101，状态已归零，不继承上一期 100 的结果）")) << log.all();
  st = mp.State;
  std::vector<Cents> bets;
  // Each miss moves slot 1 up one step: 300, 900, 2700. At the last step a miss wraps back to 100,
  // then moves up to 300 again.
  for (int issue = 101; issue <= 105; ++issue) {
    log.lines.clear();
    mp = prepareMartingalePlanFrom(p, std::to_string(issue + 1), 1, st, result(std::to_string(issue), {{1, false}}),
                                   log.fn());
    bets.push_back(mp.Amounts[1]);
    if (issue == 104) {
      EXPECT_TRUE(log.has("未中，升一档；已到最后一档 → 回到第一档重新开始")) << log.all();
    }
    st = mp.State;
  }
  EXPECT_EQ(bets, (std::vector<Cents>{30000, 90000, 270000, 10000, 30000}));
  // The same previous issue again changes nothing.
  auto again = prepareMartingalePlanFrom(p, "107", 1, st, result("0105", {{1, false}}), {});
  EXPECT_EQ(again.Amounts[1], 30000);
  EXPECT_EQ(again.State, st);
  // A hit sends the slot back and marks its fixed numbers for renewal.
  log.lines.clear();
  // Slot 1 was at step index 1, shown 1-based in the log as 2→1, and its hit resets it. Slot 2
  // misses from index 0 and goes up to 30000. Slot 3 has no result and stays where it was.
  auto hit = prepareMartingalePlanFrom(p, "108", 1, st, result("107", {{1, true}, {2, false}}), log.fn());
  EXPECT_EQ(hit.Amounts[1], 10000);
  EXPECT_EQ(hit.Amounts[2], 30000);
  EXPECT_EQ(hit.Amounts[3], 10000) << "no order on ball 3: level kept";
  EXPECT_EQ(hit.RegenBalls, (std::vector<long long>{1}));
  EXPECT_TRUE(log.has("自动投注: 倍投判定 上期=107 第一球(百位) 中奖，回到第一档（档位 2→1，阶梯 [100 300 900 2700]）"))
      << log.all();
  // Each ball shows its 1-based step over the ladder length, with that step's amount as written in
  // the ladder.
  EXPECT_EQ(martingaleLevelsLog(hit), "第一球(百位)=1/4档(100) 第二球(十位)=2/4档(300) 第三球(个位)=1/4档(100)");
}

// Two numbers on one ball in the previous issue, one hit and one miss: the slot won, in
// whichever order the codes come, and its ladder goes back to the first step.
TEST(MartingalePrepare, AHitAndAMissOnOneBallCountAsAHitInEitherOrder) {
  // A code hits when it is B1QH followed by the first drawn digit.
  auto hit = [](std::string_view code, const Draw& d) { return code == "B1QH" + std::to_string(d[0]); };
  auto p = martingalePlan("10,20,40");
  for (const auto& codes : {std::vector<std::string>{"B1QH4", "B1QH7"}, std::vector<std::string>{"B1QH7", "B1QH4"}}) {
    SCOPED_TRACE(codes[0]);
    PrevIssueResult r;
    r.PrevIssue = "2";
    // Outcomes on one slot are combined with OR, so the hit on B1QH4 wins whether it comes first
    // or last.
    evaluatePrevIssueCodes(codes, Draw{4, 0, 0}, hit, r);
    EXPECT_EQ(r.Slots, (std::map<int, bool>{{1, true}}));
    MartingaleState st;
    st.Seen = "1";
    // Seen is set to 1, so the result for issue 2 is applied. Slot 1 starts at index 1 and drops
    // to 0 (10, which is 1000 cents).
    st.Levels = {{1, 1}};
    auto mp = prepareMartingalePlanFrom(p, "3", 1, st, r, {});
    EXPECT_EQ(mp.State.Levels.at(1), 0);
    EXPECT_EQ(mp.Amounts[1], 1000);
  }
}

TEST(MartingalePrepare, OnWinAndSameNumber) {
  auto p = martingalePlan("10,20,40");
  // MartingaleOnWin reverses the direction: the hit on slot 1 moves it up to 20, and the miss on
  // slot 2 leaves it at the first step.
  p.MartingaleOnWin = true;
  MartingaleState st;
  st.Seen = "1";
  auto mp = prepareMartingalePlanFrom(p, "3", 1, st, result("2", {{1, true}, {2, false}}), {});
  EXPECT_EQ(mp.Amounts[1], 2000);
  EXPECT_EQ(mp.Amounts[2], 1000);

  auto s = martingalePlan("10,20,40");
  // When the same number is used across balls, all three slots share one level. It moves up only
  // when every position misses, and any single hit resets all three and marks all three balls for
  // new numbers.
  s.SameNumberAcrossBalls = true;
  MartingaleState st2;
  st2.Seen = "1";
  LogLines log;
  auto miss = prepareMartingalePlanFrom(s, "3", 1, st2, result("2", {{1, false}, {2, false}, {3, false}}), log.fn());
  EXPECT_EQ(miss.Amounts[1], 2000);
  EXPECT_EQ(miss.Amounts[2], 2000);
  EXPECT_EQ(miss.Amounts[3], 2000);
  EXPECT_TRUE(log.has("三球同号 三个位置全挂，升一档（三球同号）（档位 1→2，阶梯 [10 20 40]）")) << log.all();
  EXPECT_TRUE(log.has("自动投注: 倍投·三球同号 阶梯=[10 20 40] 档位=2（该档金额=20）"));
  auto oneHit = prepareMartingalePlanFrom(s, "4", 1, miss.State, result("3", {{1, false}, {2, true}, {3, false}}), {});
  EXPECT_EQ(oneHit.Amounts[1], 1000);
  EXPECT_EQ(oneHit.Amounts[3], 1000);
  EXPECT_EQ(oneHit.RegenBalls, (std::vector<long long>{1, 2, 3}));
}

TEST(MartingalePrepare, TiesTieBetsAndStoredLevels) {
  // Dragon on a draw with equal first and third balls: refunded, slot untouched.
  PrevIssueResult r;
  auto hit = [](std::string_view code, const Draw& d) {
    if (code == "LHH_L") return d[0] > d[2];
    if (code == "LHH_H") return d[0] < d[2];
    if (code == "LHH_HE") return d[0] == d[2];
    return false;
  };
  evaluatePrevIssueCodes({"LHH_L", "lhh_he", "B1QH1"}, Draw{5, 0, 5}, hit, r);
  EXPECT_EQ(r.Slots.count(4), 0u);
  EXPECT_TRUE(r.Slots.at(5)) << "a tie bet counts in the tiger's slot";
  EXPECT_FALSE(r.Slots.at(1));
  EXPECT_TRUE(r.AnyHit);

  auto p = martingalePlan("100,200");
  MartingaleState st;
  // The stored level 5 is past the end of a 2-step ladder, so it is reset to the first step and
  // logged as the 1-based 6. The negative level on slot 4 also bets the first step.
  st.Levels = {{1, 5}, {4, -2}};
  LogLines log;
  auto mp = prepareMartingalePlanFrom(p, "9", 7, st, std::nullopt, log.fn());
  EXPECT_EQ(mp.Amounts[1], 10000);
  EXPECT_EQ(mp.State.Levels.at(1), 0);
  EXPECT_EQ(mp.Amounts[4], 10000);
  EXPECT_TRUE(log.has("自动投注: 倍投档位越界（位置=第一球(百位) 档位=6，阶梯共 2 档），已归零回第一档")) << log.all();

  // An empty ladder turns the plan off for this issue and logs the plan id. A config not set up
  // like martingalePlan is off even when it has a ladder.
  auto empty = martingalePlan("");
  log.lines.clear();
  EXPECT_FALSE(prepareMartingalePlanFrom(empty, "9", 7, st, std::nullopt, log.fn()).Active);
  EXPECT_TRUE(log.has("金额阶梯为空（示例 100,300,900,2700），本期按普通金额区间下注 id=7"));
  RandomPlanConfig off;
  off.MartingaleAmounts = {"1"};
  EXPECT_FALSE(prepareMartingalePlanFrom(off, "9", 7, st, std::nullopt, {}).Active);

  // No earlier orders: nothing moves, nothing logged about progression.
  log.lines.clear();
  // A fresh state with no previous result bets the first step and logs nothing.
  auto none = prepareMartingalePlanFrom(p, "9", 7, MartingaleState{}, std::nullopt, log.fn());
  EXPECT_TRUE(none.Active);
  EXPECT_TRUE(log.lines.empty()) << log.all();
}

TEST(MartingalePrepare, AmountsBySlot) {
  // Amounts are indexed by slot number. B1QH3 takes slot 1 (110), b3qh1 takes slot 3 (2.5), LHH_L
  // takes slot 4 (0.07), and LHH_HE takes slot 5, whose negative amount becomes 0. The main code
  // HZ3 takes the fallback 12100 (121). Trailing zeros are dropped from each amount.
  std::array<Cents, 6> amounts{0, 11000, 30000, 250, 7, -5};
  Items items = {{"1", "B1QH3", "9"}, {"1", "b3qh1", "9"}, {"1", "LHH_L", "2"}, {"1", "LHH_HE", "9"}, {"1", "HZ3", "9"}};
  auto out = applyMartingaleAmountByBall(items, amounts, 12100);
  EXPECT_EQ(testing::amountsOf(out), (std::vector<std::string>{"110", "2.5", "0.07", "0", "121"}));
  // Codes are trimmed and upper-cased, and blank codes are left out.
  EXPECT_EQ(codesOfItems({{"1", " b1qh3 ", ""}, {"1", " ", ""}}), (std::vector<std::string>{"B1QH3"}));
}

}  // namespace
}  // namespace vo28::plans
