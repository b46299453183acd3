/*
 * Tests the sum-bet plans. Stored lines move from issue to issue by the last draw's digits, lines
 * become bet items at ladder amounts, and new lines and per-issue items are derived from rules
 * over earlier draws. The helper builds a line for issue "100" with a ball, rule key, codes and
 * ladder level.
 */
#include <gtest/gtest.h>

#include "plans/codes.h"
#include "plans/sumbet_plan.h"
#include "plans_testing.h"

namespace vo28::plans {
namespace {

using model::RandomPlanConfig;
using model::SumBetRule;
using testing::amountsOf;
using testing::codesOf;
using testing::LogLines;
using testing::oddsFor;

SumBetLine line(long long ball, std::string rule, std::vector<std::string> codes, long long level = 0) {
  return {"100", ball, std::move(rule), std::move(codes), level};
}

TEST(SumBetLines, AdvanceDropsHitsAndGoneRulesAndWraps) {
  const auto fresh = std::vector<SumBetLine>{line(2, "r|2", {"B2QH1"})};
  // A line of ball 2 with 3 and 7: dropped when 十位 shows 7, climbs when it shows 5.
  auto old = std::vector<SumBetLine>{line(2, "r|2", {"B2QH3", "B2QH7"}, 1)};
  // The three digits are the draw's balls; a line on ball 2 holding 7 is dropped when ball 2 shows
  // 7.
  EXPECT_TRUE(sumBetLinesNext(old, 0, 7, 0, {}, 4).empty());
  // On a miss the line climbs from level 1 to 2, and the fresh line follows it.
  auto next = sumBetLinesNext(old, 0, 5, 0, fresh, 4);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].Level, 2);
  EXPECT_EQ(next[0].Codes, old[0].Codes);
  EXPECT_EQ(next[1].Rule, "r|2") << "old and new line of one rule both stay";
  EXPECT_EQ(next[1].Level, 0);

  // A rule that changed: its old lines go, unchanged rules carry on.
  auto two = std::vector<SumBetLine>{line(1, "gone|1", {"B1QH1"}), line(2, "r|2", {"B2QH3"})};
  // The "gone|1" rule has no fresh line, so its old line goes. The r|2 line climbs from 0 to 1
  // ahead of the fresh one.
  next = sumBetLinesNext(two, 0, 0, 0, fresh, 4);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].Rule, "r|2");
  EXPECT_EQ(next[0].Level, 1);

  // Missing four times with a ladder of four: back to level 0.
  std::vector<SumBetLine> l = {line(3, "r|3", {"B3QH9"})};
  // Levels go 0 → 1 → 2 → 3, and the fourth miss wraps to 0 on a ladder of four.
  for (int i = 0; i < 4; ++i) l = sumBetLinesNext(l, 0, 0, 0, {}, 4);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].Level, 0);

  // 31 lines: the highest level goes (the last of several at that level).
  std::vector<SumBetLine> many;
  // 30 lines, those of issues 3 and 7 at level 5 and the rest at 1; after a miss they stand at 6
  // and 2. Adding the new line makes 31, past the limit of 30, so one level-6 line is removed.
  for (int i = 0; i < 30; ++i) many.push_back({std::to_string(i), 1, "", {"B1QH1"}, i == 3 || i == 7 ? 5 : 1});
  next = sumBetLinesNext(many, 0, 0, 0, {line(1, "new|1", {"B1QH2"})}, 10);
  ASSERT_EQ(next.size(), 30u);
  int atSix = 0;
  for (const auto& x : next) atSix += x.Level == 6;
  EXPECT_EQ(atSix, 1);
  EXPECT_EQ(next.front().Rule, "new|1");
  EXPECT_EQ(next.back().Issue, "3") << "sorted by level, the earlier of the two level-6 lines kept";
}

TEST(SumBetLines, ItemsAndLog) {
  std::vector<Cents> ladder = {1000, 2000, 4000};
  auto odds = oddsFor({"B1QH1", "B1QH2", "B2QH3"});
  // The first line, at level 4 on a ladder of three, uses 4 mod 3 = 1 → 20. B1QH9 has no odds and
  // makes no item, and the lower-case code comes out upper-case. Level -1 uses the first amount,
  // 10.
  std::vector<SumBetLine> lines = {line(1, "a|1", {"b1qh1", "B1QH2", "B1QH9"}, 4), line(2, "b|2", {"B2QH3"}, -1),
                                   line(1, "c|1", {"B1QH1"}, 1)};
  auto items = buildSumBetLineItems(lines, odds, ladder);
  EXPECT_EQ(codesOf(items), (std::vector<std::string>{"B1QH1", "B1QH2", "B2QH3", "B1QH1"}));
  EXPECT_EQ(amountsOf(items), (std::vector<std::string>{"20", "20", "10", "20"})) << "level 4 of 3 wraps to 1";
  // With an empty ladder every amount is "0".
  EXPECT_EQ(amountsOf(buildSumBetLineItems(lines, odds, {})), (std::vector<std::string>{"0", "0", "0", "0"}));
  // The log shows each line's stored level plus one, the amount of its wrapped level, and its full
  // code count, including the code that has no odds.
  EXPECT_EQ(sumBetLinesLog(lines, ladder),
            "第一球(百位)第100期→5档(40元)×3注 · 第二球(十位)第100期→0档(10元)×1注 · 第一球(百位)第100期→2档(20元)×1注");
  EXPECT_EQ(sumBetLinesLog({}, ladder), "无");
  // The digit is read after trimming and regardless of case; a non-digit code gives no value.
  EXPECT_EQ(keyCodeDigit(" b3qh4 "), 4);
  EXPECT_FALSE(keyCodeDigit("LHH_L"));
}

TEST(SumBetPicks, NewLinesPerRuleAndBall) {
  RandomPlanConfig p;
  p.BetMode = "sumbet1";
  p.SingleBalls = {1, 2};
  p.SumBetRules = {{"p0a", "p0b", "", false}, {"p0a", "p0c", "3", false}, {"p0b", "p0c", "", true}};
  // The table maps a sum's last digit to the digits to buy: entry 9, "79", buys 7 and 9.
  p.SumBetMap = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "79"};
  auto odds = oddsFor(single13CodeOrder());
  odds.erase("B2QH9");
  // Draw 4,5,6: p0a+p0b = 9 → buy 7 and 9; p0a+p0c = 0 → 0 on ball 3.
  auto lines = buildSumBetNewLines(odds, {Draw{4, 5, 6}}, "sumbet1", " 200 ", p);
  // One line per rule and ball, keyed "label|ball", with the issue trimmed. The third rule yields
  // no line here.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Rule, "上期百位+上期十位|1");
  EXPECT_EQ(lines[0].Codes, (std::vector<std::string>{"B1QH7", "B1QH9"}));
  EXPECT_EQ(lines[0].Issue, "200");
  EXPECT_EQ(lines[1].Rule, "上期百位+上期十位|2");
  EXPECT_EQ(lines[1].Codes, (std::vector<std::string>{"B2QH7"})) << "no odds for B2QH9";
  EXPECT_EQ(lines[2].Rule, "上期百位+上期个位|3");
  EXPECT_EQ(lines[2].Codes, (std::vector<std::string>{"B3QH0"}));
}

TEST(SumBetPicks, PerIssueItemsAndTables) {
  auto odds = oddsFor(single13CodeOrder());
  // sumbet2 with a blank table buys each rule's sum digit on every chosen ball.
  RandomPlanConfig s2;
  s2.BetMode = "sumbet2";
  s2.SingleBalls = {1, 3};
  // Blank table entries mean the sum digit itself is bought. The sum 1 + 2 = 3 goes on the chosen
  // balls 1 and 3, not on the rule's ball field "2".
  s2.SumBetMap2 = {"", " "};
  s2.SumBetRules = {{"p0a", "p0b", "2", false}};
  LogLines log;
  auto items = buildSumBetItems(odds, {Draw{1, 2, 3}}, "sumbet2", s2, log.fn());
  EXPECT_EQ(codesOf(items), (std::vector<std::string>{"B1QH3", "B3QH3"}));
  EXPECT_TRUE(log.has("自动投注: 方案2 · 和值滚动（三球同号） 上期百位+上期十位 = 3 → 买 第一球(百位)+第三球(个位)")) << log.all();

  // sumbet1 with ten blank entries: every pick skipped, with the empty-table warning.
  RandomPlanConfig s1;
  s1.BetMode = "sumbet1";
  // Ten blank entries leave sumbet1 with nothing to buy; it logs the fill count, a warning and a
  // skip.
  s1.SumBetMap = std::vector<std::string>(10, "");
  log.lines.clear();
  EXPECT_TRUE(buildSumBetItems(odds, {Draw{1, 2, 3}, Draw{4, 5, 6}}, "sumbet1", s1, log.fn()).empty());
  EXPECT_TRUE(log.has("自动投注: 位置相加 号码表已填 0/10 行（空表 = 直接买和值本身）")) << log.all();
  EXPECT_TRUE(log.has("自动投注: ⚠ 号码表是空的！"));
  EXPECT_TRUE(log.has("未设置购买号码，跳过"));
  EXPECT_TRUE(log.has("自动投注: 位置相加 取数 上期=1,2,3 上上期=4,5,6"));

  // One stored draw: a rule naming the draw before gives no pick; the rule log shows -1.
  RandomPlanConfig one;
  one.BetMode = "sumbet1";
  one.SingleBalls = {1};
  // With only one draw, p1a reads as -1 and its rule gives no pick. The second rule's 1 + 2 → 3 is
  // still bought on ball 1.
  one.SumBetRules = {{"p0a", "p1a", "", false}, {"p0a", "p0b", "", false}};
  log.lines.clear();
  items = buildSumBetItems(odds, {Draw{1, 2, 3}}, "sumbet1", one, log.fn());
  EXPECT_EQ(codesOf(items), (std::vector<std::string>{"B1QH3"}));
  EXPECT_TRUE(log.has("  规则1: 上期百位(1) + 上上期百位(-1) = 和值0")) << log.all();
  EXPECT_EQ(ballListLabel({1, 2, 3}), "三个位置");
  // Slot labels are read after trimming and regardless of case; unknown text comes back trimmed.
  EXPECT_EQ(sumBetSlotLabel(" P4C "), "前5期个位");
  EXPECT_EQ(sumBetSlotLabel(" x9 "), "x9");
}

}  // namespace
}  // namespace vo28::plans
