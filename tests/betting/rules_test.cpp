/*
 * Tests the bet-code rules and parsing helpers: which codes hitForCode counts as winners for a
 * draw, LHH code detection, settlement profits per lottery type, odds parsed to a fixed-point
 * value, three integers taken from a draw result string, and issue normalisation. Each table gives
 * exact expected values, so any change in rounding or code matching fails here.
 */
#include "betting/rules.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/keycodes.h"

namespace vo28::betting {
namespace {

// Every code of both planes plus codes that never win, against draws whose winners were
// worked out by hand.
TEST(HitForCodeTest, EveryCodeAgainstDraws) {
  // Both planes' codes plus codes that never win. Comparing whole sets makes any extra or missing
  // winner fail.
  std::vector<std::string> codes = api::placeBetKeyCodeOrder();
  for (const auto& c : api::single13CodeOrder()) codes.push_back(c);
  for (const char* c : {"HZ", "HZX", "HZ0", "HZ29", "B1LHH_L", "B2LHH_H", "B4QH1", "B1LM_", "B1LM_Q", "XYZ", ""}) {
    codes.push_back(c);
  }
  struct Case {
    aiDraw d;
    std::set<std::string> winners;
  };
  // From the table, HZn wins when the three balls sum to n − 1 (0,0,0 gives HZ1; 9,9,9 gives
  // HZ28), and BkQHd wins when ball k is d.
  const std::vector<Case> cases = {
      {{3, 5, 3},
       {"HZ12", "DX2", "DS3", "ZH9", "LHH_HE", "B1QH3", "B2QH5", "B3QH3", "B1LM_X", "B1LM_D", "B2LM_DA", "B2LM_D",
        "B3LM_X", "B3LM_D"}},
      {{4, 5, 5},
       {"HZ15", "DX1", "DS4", "ZH8", "LHH_H", "B1QH4", "B2QH5", "B3QH5", "B1LM_X", "B1LM_S", "B2LM_DA", "B2LM_D",
        "B3LM_DA", "B3LM_D"}},
      {{6, 2, 5},
       {"HZ14", "DX2", "DS3", "ZH9", "LHH_L", "B1QH6", "B2QH2", "B3QH5", "B1LM_DA", "B1LM_S", "B2LM_X", "B2LM_S",
        "B3LM_DA", "B3LM_D"}},
      {{0, 0, 0},
       {"HZ1", "DX2", "DS4", "ZH10", "JDX6", "BZ4", "LHH_HE", "B1QH0", "B2QH0", "B3QH0", "B1LM_X", "B1LM_S",
        "B2LM_X", "B2LM_S", "B3LM_X", "B3LM_S"}},
      {{9, 9, 9},
       {"HZ28", "DX1", "DS3", "ZH7", "JDX5", "BZ4", "LHH_HE", "B1QH9", "B2QH9", "B3QH9", "B1LM_DA", "B1LM_D",
        "B2LM_DA", "B2LM_D", "B3LM_DA", "B3LM_D"}},
      {{7, 8, 9},
       {"HZ25", "DX1", "DS4", "ZH8", "JDX5", "LHH_H", "B1QH7", "B2QH8", "B3QH9", "B1LM_DA", "B1LM_D", "B2LM_DA",
        "B2LM_S", "B3LM_DA", "B3LM_D"}},
      {{1, 2, 2},
       {"HZ6", "DX2", "DS3", "ZH9", "JDX6", "LHH_H", "B1QH1", "B2QH2", "B3QH2", "B1LM_X", "B1LM_D", "B2LM_X",
        "B2LM_S", "B3LM_X", "B3LM_S"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> got;
    for (const auto& code : codes) {
      if (hitForCode(code, c.d)) got.insert(code);
    }
    EXPECT_EQ(got, c.winners) << "draw " << c.d.A << "," << c.d.B << "," << c.d.C;
  }
}

TEST(HitForCodeTest, CodeFormsAndOddBoundaries) {
  // Codes are trimmed and matched without regard to case. HZ14 wins on 6+2+5 = 13, not on 4+5+5 =
  // 14.
  EXPECT_TRUE(hitForCode(" hz14 ", {6, 2, 5}));
  EXPECT_FALSE(hitForCode("HZ14", {4, 5, 5}));
  // The digit after QH is read as a number, so "07" matches ball 7.
  EXPECT_TRUE(hitForCode("B1QH07", {7, 0, 0}));
  EXPECT_TRUE(hitForCode("b2lm_da", {1, 5, 9}));
  EXPECT_FALSE(hitForCode("B3LM_S", {1, 5, 9}));
  EXPECT_TRUE(hitForCode("B1LM_DAX", {5, 0, 0}));  // the suffix is matched as a prefix
  // SB1 and SB2 never hit for any of these draws.
  for (std::int64_t a = 0; a <= 9; ++a) {
    EXPECT_FALSE(hitForCode("SB1", {a, a, 9 - a}));
    EXPECT_FALSE(hitForCode("SB2", {a, 1, 2}));
  }
  // LHH_L and LHH_H count with or without a ball prefix, but the tie code LHH_HE does not.
  EXPECT_TRUE(isLHHCode(" lhh_l"));
  EXPECT_TRUE(isLHHCode("B2LHH_H"));
  EXPECT_FALSE(isLHHCode("LHH_HE"));
  EXPECT_FALSE(isLHHCode("DX1"));
}

Cents C(std::string_view s) { return *ParseCents(s); }
// Like C, O dereferences without a check, so every odds literal given must parse.
OddsE4 O(std::string_view s) { return *ParseOdds(s); }

TEST(SimSettleOutcomeTest, Outcomes) {
  struct Case {
    const char* type;
    const char* code;
    aiDraw d;
    const char* amount;
    const char* odds;
    SettleOutcome want;
  };
  // On JND28WEB a hit pays amount × (odds − 1): 10 × 0.98 = 9.8 and 10 × 3.2 = 32. On JND282 at
  // sums 13 and 14, ZH pays 0, and DX or DS at 1.98 pay 0.6 of the stake: 10 → 6 and 33.33 →
  // 19.998 → 20.00. An LHH tie refunds with profit 0, while LHH_HE pays 10 × 8.5 = 85. The last
  // rows round half away from zero: 0.1 × 12.5 = 1.25 and 3 × 0.005 = 0.015 → 0.02.
  const std::vector<Case> cases = {
      // JND282 at the sums 14 and 13.
      {"JND282", "ZH8", {4, 5, 5}, "10", "4.2", {true, "中", 0}},
      {"JND282", "ZH9", {6, 2, 5}, "10", "4.2", {true, "中", 0}},
      {"jnd282 ", "DX1", {4, 5, 5}, "10", "1.98", {true, "中", C("6")}},
      {"JND282", "DS4", {4, 5, 5}, "33.33", "1.98", {true, "中", C("20.00")}},  // 19.998 → 20.00
      {"JND282", "DX2", {6, 2, 5}, "10", "1.98", {true, "中", C("6")}},
      {"JND282", "DS3", {6, 2, 5}, "0.05", "1.98", {true, "中", C("0.03")}},
      {"JND282", "ZH7", {4, 5, 5}, "10", "4.2", {false, "挂", C("-10")}},
      {"JND282", "DX2", {4, 5, 5}, "10", "1.98", {false, "挂", C("-10")}},
      // The same bets on the other lottery type pay the odds.
      {"JND28WEB", "ZH8", {4, 5, 5}, "10", "4.2", {true, "中", C("32")}},
      {"JND28WEB", "DX1", {4, 5, 5}, "10", "1.98", {true, "中", C("9.8")}},
      {"JND28WEB", "ZH9", {4, 5, 5}, "10", "4.2", {false, "挂", C("-10")}},
      // Dragon/tiger tie refund; the tie code itself wins at its odds.
      {"JND282", "LHH_L", {3, 5, 3}, "10", "1.98", {true, "回本", 0}},
      {"JND282", "LHH_H", {4, 1, 4}, "10", "1.98", {true, "回本", 0}},
      {"JND282", "LHH_HE", {3, 5, 3}, "10", "9.5", {true, "中", C("85")}},
      {"JND282", "LHH_L", {3, 5, 2}, "10", "1.98", {true, "中", C("9.8")}},
      {"JND282", "LHH_L", {2, 5, 3}, "10", "1.98", {false, "挂", C("-10")}},
      // Odds of 0 or less pay nothing on a hit; exact cents with rounding half away from zero.
      {"JND282", "HZ14", {6, 2, 5}, "10", "0", {true, "中", 0}},
      {"JND282", "HZ14", {6, 2, 5}, "0.1", "13.5", {true, "中", C("1.25")}},
      {"JND282", "HZ14", {6, 2, 5}, "3", "1.005", {true, "中", C("0.02")}},  // 0.015 → 0.02
      {"JND282", "SB1", {6, 2, 5}, "7.77", "2.8", {false, "挂", C("-7.77")}},
  };
  for (const auto& c : cases) {
    auto got = simSettleOutcome(c.type, c.code, c.d.A, c.d.B, c.d.C, C(c.amount), O(c.odds));
    EXPECT_EQ(got, c.want) << c.type << " " << c.code << " " << c.amount << "@" << c.odds << " → " << got.outcome
                           << " " << FormatCents(got.profit);
  }
  // The number form gives the same exact results (1.1 × 3 would not be 3.3 in binary).
  EXPECT_EQ(simSettleOutcome("JND28WEB", "DX1", 9, 9, 0, 3.0, 2.1).profit, C("3.30"));
  // The double overload applies the same JND282 rule: 10 at 1.98 on sum 14 gives 6.00.
  EXPECT_EQ(simSettleOutcome("JND282", "DX1", 4, 5, 5, 10.0, 1.98).profit, C("6.00"));
}

TEST(ParseOddsTest, Forms) {
  // Odds are kept times 10000, rounded to the nearest unit (1.98535 → 19854). Surrounding spaces
  // and exponent forms are accepted; empty and unreadable input give nullopt.
  EXPECT_EQ(ParseOdds("1.98"), 19800);
  EXPECT_EQ(ParseOdds(" 800 "), 8000000);
  EXPECT_EQ(ParseOdds("1.98535"), 19854);
  EXPECT_EQ(ParseOdds("2e1"), 200000);
  EXPECT_EQ(ParseOdds(""), std::nullopt);
  EXPECT_EQ(ParseOdds("abc"), std::nullopt);
  EXPECT_EQ(OddsFromDouble(2.05), 20500);
}

TEST(ThreeIntsFromOpenResultTest, Cases) {
  struct Case {
    const char* in;
    std::optional<aiDraw> want;
  };
  // Any non-digit run separates parts. The first three integer parts are taken, and parts that are
  // not integers ("x", or one too large) are skipped. Fewer than three gives nullopt.
  const std::vector<Case> cases = {
      {"1+2+3", aiDraw{1, 2, 3}},     {"1 | 2 ; 3", aiDraw{1, 2, 3}}, {"1,2", std::nullopt},
      {"1,x,2,3", aiDraw{1, 2, 3}},   {" 4,5,6 ", aiDraw{4, 5, 6}},   {"7-8-9", aiDraw{7, 8, 9}},
      {"1,2,3,4", aiDraw{1, 2, 3}},   {"", std::nullopt},             {"   ", std::nullopt},
      {"12,13,14", aiDraw{12, 13, 14}},  // not range-checked
      {"123", std::nullopt},
      {"99999999999999999999,1,2,3", aiDraw{1, 2, 3}},  // a part too large is no integer
  };
  for (const auto& c : cases) EXPECT_EQ(threeIntsFromOpenResult(c.in), c.want) << "[" << c.in << "]";
}

TEST(NormalizeIssueTest, SameHelperAsTheModel) {
  // Surrounding spaces and leading zeros are dropped. A non-number gives "0", and blank input
  // gives an empty string.
  EXPECT_EQ(normalizeIssue(" 003494204 "), "3494204");
  EXPECT_EQ(normalizeIssue("abc"), "0");
  EXPECT_EQ(normalizeIssue("  "), "");
}

}  // namespace
}  // namespace vo28::betting
