/*
 * Exercises aggFollowReverseOrders, which turns one person's orders into amounts per key code.
 * Each order is mapped to codes by type and subtype through the given mapper, or by the key code
 * it carries, and reversed when the mode says so. Amounts are scaled by the ratio and added into a
 * caller-owned target map. MapStats counts orders, mapped orders, codeless ones, skipped sum
 * plays, codes without odds and refused over-limit amounts. Several calls share one target the way
 * several persons do, and MapStats::merge joins their statistics.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/keycodes.h"
#include "follow/aggregate.h"
#include "follow/helpers.h"

namespace vo28::follow {
namespace {

// Local odds for every code of both planes.
OddsMap allOdds() {
  // Every code of both orders has odds, so only tests that erase an entry meet missing odds.
  OddsMap m;
  for (const auto& c : api::placeBetKeyCodeOrder()) m[c] = {c, "", "1.9"};
  for (const auto& c : api::single13CodeOrder()) m[c] = {c, "", "9.5"};
  return m;
}

// play fills type, subtype and amount. keyed fills only amount and key code, like agent-member
// orders whose type fields are empty.
CfgOrderLite play(const char* type, const char* sub, const char* amount) { return {"", type, sub, "", amount, ""}; }
CfgOrderLite keyed(const char* code, const char* amount) { return {"", "", "", "", amount, code}; }

// Dereferences the parse result, so only valid amount text may be passed.
Cents c(const char* text) { return *ParseCents(text); }

// want is the exact target expected. The three counts are compared with Mapped, NoCode.size() and
// SkippedSum.
struct AggCase {
  const char* name;
  std::vector<CfgOrderLite> orders;
  const char* mode;
  const char* ratio;
  AmountMap want;
  int mapped;
  int no_code;
  int skipped_sum;
};

TEST(FollowAggregate, FollowReverseAndFillIns) {
  const OddsMap odds = allOdds();
  // Expected reversed digits of ball 1: each digit not in bet gets each. The first caller passes
  // three orders totalling 60 on digits 3 and 5, and expects 20 on each of the other eight.
  auto digitsOfBall1Except = [](std::initializer_list<int> bet, Cents each) {
    AmountMap m;
    for (int d = 0; d <= 9; ++d) {
      if (std::find(bet.begin(), bet.end(), d) == bet.end()) m["B1QH" + std::to_string(d)] = each;
    }
    return m;
  };
  // One order on each of ball 2's ten digits: reversal has no digit left to fill, so the target
  // stays empty while all ten count as mapped.
  std::vector<CfgOrderLite> all_digits;
  for (int d = 0; d <= 9; ++d) all_digits.push_back(keyed(("B2QH" + std::to_string(d)).c_str(), "10"));

  // Mode is matched after trimming and regardless of case, and a blank mode follows. Ratio "50"
  // halves 10 + 20 into 15 on one merged code. " 12.5 %" turns 100 into 12.5. Sum plays are
  // skipped in both modes whatever the case of their code. Non-numeric, zero and negative amounts
  // are dropped without being counted. A tie or triple has no reverse and counts as codeless.
  const std::vector<AggCase> cases = {
      {"follow combination merged", {play("组合", "大单", "10"), play("组合", "大单", "20")}, "follow", "50",
       {{"ZH7", c("15")}}, 2, 0, 0},
      {"blank mode follows", {play("两面", "大", "10")}, " ", "100", {{"DX1", c("10")}}, 1, 0, 0},
      {"reverse two-sided", {play("两面", "大", "100")}, "reverse", "100", {{"DX2", c("100")}}, 1, 0, 0},
      {"reverse mode any case", {play("龙虎", "龙", "8")}, " Reverse ", "100", {{"LHH_H", c("8")}}, 1, 0, 0},
      {"reverse digits fill the rest of the ball",
       {keyed("B1QH3", "10"), keyed("B1QH3", "20"), keyed("B1QH5", "30")}, "reverse", "100",
       digitsOfBall1Except({3, 5}, c("20")), 3, 0, 0},
      {"reverse digits covering the ball", all_digits, "reverse", "100", {}, 10, 0, 0},
      {"reverse combinations", {play("组合", "大单", "40"), play("组合", "大双", "20")}, "reverse", "100",
       {{"ZH9", c("30")}, {"ZH10", c("30")}}, 2, 0, 0},
      {"reverse all four combinations",
       {keyed("ZH7", "1"), keyed("ZH8", "1"), keyed("ZH9", "1"), keyed("ZH10", "1")}, "reverse", "100", {}, 4, 0, 0},
      {"reverse colour", {play("波色", "红波", "10")}, "reverse", "100", {{"SB2", c("10")}, {"SB3", c("10")}}, 1, 0, 0},
      {"reverse ball side", {play("第二球", "单", "7")}, "reverse", "100", {{"B2LM_S", c("7")}}, 1, 0, 0},
      {"reverse tie and triple unplaced", {play("龙虎", "和", "5"), play("特殊", "豹子", "5")}, "reverse", "100", {},
       0, 2, 0},
      {"sum play skipped in follow", {play("和值", "13", "5"), keyed("HZ14", "5")}, "follow", "100", {}, 0, 0, 2},
      {"sum play skipped in reverse", {play("和值", "13", "5"), keyed("hz14", "5")}, "reverse", "100", {}, 0, 0, 2},
      {"bad amounts ignored", {play("两面", "大", "abc"), play("两面", "大", "0"), play("两面", "大", "-5")}, "follow",
       "100", {}, 0, 0, 0},
      {"ratio with a percent sign", {play("两面", "小", "100")}, "follow", " 12.5 %", {{"DX2", c("12.5")}}, 1, 0, 0},
      {"unmapped play", {play("不存在", "大", "5")}, "follow", "100", {}, 0, 1, 0},
      // Agent-member orders carry key codes and empty type fields: reversed by the code.
      {"keyed ball side reversed", {keyed("B3LM_DA", "10"), keyed("b1lm_x", "4")}, "reverse", "100",
       {{"B3LM_X", c("10")}, {"B1LM_DA", c("4")}}, 2, 0, 0},
      {"keyed colour reversed", {keyed("SB3", "6")}, "reverse", "100", {{"SB1", c("6")}, {"SB2", c("6")}}, 1, 0, 0},
      {"keyed tie reversed to nothing", {keyed("LHH_HE", "6"), keyed("BZ4", "6")}, "reverse", "100", {}, 0, 2, 0},
      {"keyed follow", {keyed("dx1", "6")}, "follow", "100", {{"DX1", c("6")}}, 1, 0, 0},
  };
  // Each case starts from an empty target, so no amount carries over between cases.
  for (const AggCase& k : cases) {
    AmountMap target;
    MapStats st = aggFollowReverseOrders(k.orders, k.mode, mvCodeByTypeAndSubtype, odds, target, parseRatioMicros(k.ratio));
    EXPECT_EQ(target, k.want) << k.name;
    EXPECT_EQ(st.Mapped, k.mapped) << k.name;
    EXPECT_EQ(static_cast<int>(st.NoCode.size()), k.no_code) << k.name;
    EXPECT_EQ(st.SkippedSum, k.skipped_sum) << k.name;
  }
}

// mergeLogLines lists each merged code with its order count, the scaled parts and their sum. At 50
// %, 10 and 20 show as 5+10=15.
TEST(FollowAggregate, MergeStatisticsAndLogLines) {
  const OddsMap odds = allOdds();
  AmountMap target;
  MapStats st = aggFollowReverseOrders({play("组合", "大单", "10"), play("组合", "大单", "20")}, "follow",
                                       mvCodeByTypeAndSubtype, odds, target, parseRatioMicros("50"));
  EXPECT_EQ(st.Orders, 2);
  ASSERT_EQ(st.Merged.count("ZH7"), 1u);
  EXPECT_EQ(st.Merged.at("ZH7").Count, 2);
  EXPECT_EQ(st.mergeLogLines(6), (std::vector<std::string>{"ZH7 ← 2笔(5+10)=15"}));

  // Nine orders on one code: eight parts kept, the rest shown as "+…".
  std::vector<CfgOrderLite> many(9, play("两面", "大", "1.5"));
  // Reuses target from the first call, so it now holds both ZH7 and DX1.
  MapStats st2 = aggFollowReverseOrders(many, "follow", mvCodeByTypeAndSubtype, odds, target, parseRatioMicros("100"));
  // Nine parts of 1.5: eight are printed, then "+…", with the full sum 13.5.
  EXPECT_EQ(st2.mergeLogLines(6), (std::vector<std::string>{"DX1 ← 9笔(1.5+1.5+1.5+1.5+1.5+1.5+1.5+1.5+…)=13.5"}));

  // Two persons into one target: amounts add up, statistics merge.
  st.merge(st2);
  EXPECT_EQ(st.Orders, 11);
  EXPECT_EQ(st.Mapped, 11);
  EXPECT_EQ(target.at("ZH7"), c("15"));
  EXPECT_EQ(target.at("DX1"), c("13.5"));
  // With two codes merged, an argument of 1 still gives a single line.
  EXPECT_EQ(st.mergeLogLines(1).size(), 1u);
  // Trailing zeros and a bare decimal point are dropped: 2.50 → "2.5", 10.00 → "10", zero → "0".
  EXPECT_EQ(trimMergeAmount(c("2.50")), "2.5");
  EXPECT_EQ(trimMergeAmount(c("10")), "10");
  EXPECT_EQ(trimMergeAmount(0), "0");
}

TEST(FollowAggregate, CapsAndMissingOdds) {
  OddsMap odds = allOdds();
  odds.erase("SB3");
  AmountMap target;
  // All thirteen count as orders, but NoCode keeps only twelve entries. Each entry has the form
  // "/type/subtype", starting with the empty key code.
  std::vector<CfgOrderLite> unmapped(13, play("未知", "x", "5"));
  MapStats st = aggFollowReverseOrders(unmapped, "follow", mvCodeByTypeAndSubtype, odds, target, parseRatioMicros("100"));
  EXPECT_EQ(st.Orders, 13);  // the thirteenth counts but is not listed
  EXPECT_EQ(st.NoCode.size(), 12u);
  EXPECT_EQ(st.NoCode.front(), "/未知/x");

  // A reversed colour whose partner has no odds: the other colour is still placed and the
  // order counts as mapped.
  MapStats rv = aggFollowReverseOrders({play("波色", "红波", "10")}, "reverse", mvCodeByTypeAndSubtype, odds, target,
                                       parseRatioMicros("100"));
  EXPECT_EQ(rv.Mapped, 1);
  EXPECT_EQ(rv.NoOdds, (std::vector<std::string>{"SB3"}));
  EXPECT_EQ(target.at("SB2"), c("10"));
  EXPECT_EQ(target.count("SB3"), 0u);

  // A followed code without odds is only noted.
  AmountMap t2;
  // The followed colour's one code is the erased one, so nothing is placed, the order is not
  // mapped, and the code is listed in NoOdds.
  MapStats f = aggFollowReverseOrders({play("波色", "绿波", "10")}, "follow", mvCodeByTypeAndSubtype, odds, t2,
                                      parseRatioMicros("100"));
  EXPECT_EQ(f.Mapped, 0);
  EXPECT_TRUE(t2.empty());
  EXPECT_EQ(f.NoOdds.size(), 1u);
}

// Amounts are bounded: a source amount above the ceiling is refused when read, and an
// addition that would take a code's total past it is refused; no total ever wraps. Eleven
// orders of 89,999,999,999,999.99 at 10000 % would pass 64 bits of cents.
TEST(FollowAggregate, AmountsAndTotalsStayBelowTheCeiling) {
  const OddsMap odds = allOdds();
  const std::string ceiling = FormatCents(kMaxFollowedAmount);  // "100000000.00"
  {
    AmountMap target;
    std::vector<CfgOrderLite> huge(11, keyed("DX1", "89999999999999.99"));
    // Keyed orders carry their codes, so no mapper is needed. The amount is refused as it is read:
    // Orders stays 0 and each order is listed as code plus source amount.
    MapStats st = aggFollowReverseOrders(huge, "follow", nullptr, odds, target, parseRatioMicros("10000"));
    EXPECT_TRUE(target.empty());
    EXPECT_EQ(st.Orders, 0);
    ASSERT_EQ(st.OverLimit.size(), 11u);
    EXPECT_EQ(st.OverLimit.front(), "DX1 89999999999999.99");
    EXPECT_EQ(overLimitLogLine("TG", st).rfind("自动投注: TG金额超过上限 100000000 ", 0), 0u) << overLimitLogLine("TG", st);
  }
  {
    // At the ceiling an amount reads; scaled past it, or summed past it, it is refused.
    AmountMap target;
    // DX1 reads at exactly the ceiling. The keyed 0.01 and the play mapped to DX1 would pass it
    // and are refused. DX2 reaches the ceiling through 60,000,000 + 40,000,000, then its 0.01 is
    // refused. That makes three mapped orders.
    MapStats st = aggFollowReverseOrders({keyed("DX1", ceiling.c_str()), keyed("DX1", "0.01"),
                                          play("两面", "大", "0.01"), keyed("DX2", "60000000"),
                                          keyed("DX2", "40000000"), keyed("DX2", "0.01")},
                                         "follow", mvCodeByTypeAndSubtype, odds, target, parseRatioMicros("100"));
    EXPECT_EQ(target.at("DX1"), kMaxFollowedAmount);
    EXPECT_EQ(target.at("DX2"), kMaxFollowedAmount);
    EXPECT_EQ(st.Mapped, 3);
    EXPECT_EQ(st.OverLimit, (std::vector<std::string>{"DX1 0.01", "DX1 0.01", "DX2 0.01"}));
    EXPECT_EQ(st.Merged.at("DX1").Sum, kMaxFollowedAmount);

    AmountMap scaled;
    // 1,000,001 reads below the ceiling, but at 10000 % it becomes 100,000,100 and is refused. It
    // is listed with the scaled amount.
    MapStats sc = aggFollowReverseOrders({keyed("DX1", "1000001")}, "follow", nullptr, odds, scaled,
                                         parseRatioMicros("10000"));
    EXPECT_TRUE(scaled.empty());
    EXPECT_EQ(sc.OverLimit, (std::vector<std::string>{"DX1 100000100"}));
    // No over-limit entries give no log line at all.
    EXPECT_TRUE(overLimitLogLine("TG", MapStats{}).empty());
  }
  {
    // A thousand persons at 100 % into one target: the total stops at the ceiling.
    AmountMap target;
    MapStats all;
    for (int i = 0; i < 1000; ++i) {
      // Each call fills the nine other digits with 90,000,000. A second addition would reach
      // 180,000,000, past the ceiling, so every later person's fill-ins are refused and each total
      // stays at 90,000,000. Digit 3 is never placed.
      all.merge(aggFollowReverseOrders({keyed("B1QH3", "90000000")}, "reverse", nullptr, odds, target,
                                       parseRatioMicros("100")));
    }
    for (int d = 0; d <= 9; ++d) {
      const std::string code = "B1QH" + std::to_string(d);
      if (d == 3) EXPECT_EQ(target.count(code), 0u);
      else EXPECT_EQ(target.at(code), c("90000000")) << code;
    }
    EXPECT_FALSE(all.OverLimit.empty());
  }
}

TEST(FollowAggregate, FillInsArePerPerson) {
  const OddsMap odds = allOdds();
  AmountMap target;
  // Person one bets digits 0-4 of ball 1, person two digits 5-9: neither covers the ball,
  // so each fills in its own missing five.
  std::vector<CfgOrderLite> one, two;
  for (int d = 0; d < 5; ++d) one.push_back(keyed(("B1QH" + std::to_string(d)).c_str(), "10"));
  for (int d = 5; d < 10; ++d) two.push_back(keyed(("B1QH" + std::to_string(d)).c_str(), "20"));
  // Separate calls on one target: one's reversal fills digits 5–9 at 10, two's fills 0–4 at 20.
  // Given as one person, the ten orders would cover the ball and place nothing.
  aggFollowReverseOrders(one, "reverse", nullptr, odds, target, parseRatioMicros("100"));
  aggFollowReverseOrders(two, "reverse", nullptr, odds, target, parseRatioMicros("100"));
  for (int d = 0; d < 5; ++d) EXPECT_EQ(target.at("B1QH" + std::to_string(d)), c("20")) << d;
  for (int d = 5; d < 10; ++d) EXPECT_EQ(target.at("B1QH" + std::to_string(d)), c("10")) << d;
}

TEST(FollowAggregate, OrderToCodes) {
  CodeMapper m = mvCodeByTypeAndSubtype;
  // Follow keeps a code and reverse swaps the side. A colour reverses to the other two, and a
  // ball's side flips between its two codes. A ball digit, a combination, a tie and an unknown
  // type map to nothing here. Combinations are reversed only inside aggregation.
  EXPECT_EQ(mvMapOrderToCodes("", "两面", "大", "", m, "follow"), (std::vector<std::string>{"DX1"}));
  EXPECT_EQ(mvMapOrderToCodes("", "两面", "大", "", m, "reverse"), (std::vector<std::string>{"DX2"}));
  EXPECT_EQ(mvMapOrderToCodes("", "波色", "蓝波", "", m, "reverse"), (std::vector<std::string>{"SB1", "SB3"}));
  EXPECT_EQ(mvMapOrderToCodes("", "第一球", "大", "", m, "reverse"), (std::vector<std::string>{"B1LM_X"}));
  EXPECT_EQ(mvMapOrderToCodes("", "第一球", "小", "", m, "reverse"), (std::vector<std::string>{"B1LM_DA"}));
  EXPECT_TRUE(mvMapOrderToCodes("", "第一球", "3", "", m, "reverse").empty());
  EXPECT_TRUE(mvMapOrderToCodes("", "组合", "大单", "", m, "reverse").empty());
  EXPECT_TRUE(mvMapOrderToCodes("", "龙虎", "和", "", m, "reverse").empty());
  EXPECT_TRUE(mvMapOrderToCodes("", "未知", "大", "", m, "follow").empty());
  // The code is trimmed and upper-cased before pairing: ZH7 pairs with ZH10 and ZH8 with ZH9, and
  // a tie code has no partner.
  EXPECT_EQ(reverseTwoSideCode(" zh7 "), "ZH10");
  EXPECT_EQ(reverseTwoSideCode("ZH8"), "ZH9");
  EXPECT_EQ(reverseTwoSideCode("LHH_HE"), "");
}

}  // namespace
}  // namespace vo28::follow
