/*
 * Tests tie the bets a member site lists to the items sent in a confirm-bet. SiteBetNamesCode
 * decides for one listed bet whether it names a given code at given odds, and MatchSentItems uses
 * it to pair each sent item with at most one listed bet. ReadUnsettledBets and ReadSettledBets
 * turn the site's JSON lists into the bets these matchers take. The taken vector passes between
 * calls: bets already marked in it are skipped.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "betting/site_match.h"

namespace vo28::betting {
namespace {

// A listed bet stands for an item only when it names the item's own code.
TEST(SiteMatch, AListedBetNamesOnlyItsOwnCode) {
  // why is printed when a case fails; bet is built as {site code, content text, amount}, and code
  // and odds are what the item sent.
  struct Case {
    const char* why;
    SiteBet bet;
    const char* code;
    const char* odds;
    bool want;
  };
  // The content's name must stand alone and fit the code's ball. A site code, when given, decides:
  // "DX1" matches "dx1 " at odds 9 although the text reads 大单 @3.5, so case and surrounding blanks
  // are ignored and the odds are not compared. A different site code ("ZH7") rules the bet out
  // even when the text fits.
  const std::vector<Case> cases = {
      {"exact name and odds", {"", "大 @1.98", "10"}, "DX1", "1.98", true},
      {"odds written longer", {"", "大@1.980", "10"}, "DX1", "1.98", true},
      {"play text before the name", {"", "大小 大@1.98", "10"}, "DX1", "1.98", true},
      {"name inside a longer name", {"", "大单 @3.5", "10"}, "DX1", "3.5", false},
      {"digit inside a sum", {"", "和值13 @13.5", "10"}, "B1QH3", "13.5", false},
      {"tie inside a sum", {"", "和值5 @13.5", "10"}, "LHH_HE", "13.5", false},
      {"other odds", {"", "大 @2", "10"}, "DX1", "1.98", false},
      {"no odds shown", {"", "大", "10"}, "DX1", "1.98", false},
      {"a ball's side is not the sum's side", {"", "第一球 大@1.98", "10"}, "DX1", "1.98", false},
      {"the ball's own side", {"", "第一球 大@1.98", "10"}, "B1LM_DA", "1.98", true},
      {"the ball's digit", {"", "第一球 5@9.8", "10"}, "B1QH5", "9.8", true},
      {"the ball by its place", {"", "百位 5@9.8", "10"}, "B1QH5", "9.8", true},
      {"another ball's digit", {"", "第一球 5@9.8", "10"}, "B2QH5", "9.8", false},
      {"a digit of no ball", {"", "5@9.8", "10"}, "B1QH5", "9.8", false},
      {"two balls named", {"", "第一球第二球 5@9.8", "10"}, "B1QH5", "9.8", false},
      {"a name only one code has", {"", "第二球 龙@1.96", "10"}, "LHH_L", "1.96", true},
      {"the sum's name", {"", "和值13 @13.5", "10"}, "HZ14", "13.5", true},
      {"the site's code wins over the text", {"DX1", "大单 @3.5", "10"}, "dx1 ", "9", true},
      {"another code given by the site", {"ZH7", "大 @1.98", "10"}, "DX1", "1.98", false},
      {"a code outside the vocabulary by name", {"", "XYZ@1.98", "10"}, "XYZ", "1.98", false},
  };
  // Each case is checked alone; c.why names the failing case in the output.
  for (const auto& c : cases) EXPECT_EQ(SiteBetNamesCode(c.bet, c.code, c.odds), c.want) << c.why;
}

TEST(SiteMatch, AmountsToTheCentAndOneListedBetPerItem) {
  // Amounts are compared to the cent: "10.00" matches an item of "10", while "10.01" does not.
  std::vector<SiteBet> bets = {{"", "大 @1.98", "10.00"}, {"", "大 @1.98", "10.01"}, {"", "小 @1.98", "5"}};
  std::vector<api::ConfirmBetItem> items = {{"10", "DX1", "1.98"}, {"10", "DX1", "1.98"}, {"5", "DX2", "1.98"}};
  std::vector<bool> taken;
  // The result holds one listed-bet index per item, or -1 for none. The second DX1 item cannot
  // reuse bet 0 and gets -1. taken comes back with one flag per listed bet.
  EXPECT_EQ(MatchSentItems(items, bets, taken), (std::vector<int>{0, -1, 2}));
  EXPECT_EQ(taken, (std::vector<bool>{true, false, true}));
  // Bets already accounted for are passed over.
  std::vector<bool> before = {true, false, false};
  // before already marks bet 0, the only DX1 bet for 10, so the item finds nothing.
  EXPECT_EQ(MatchSentItems({{"10", "DX1", "1.98"}}, bets, before), (std::vector<int>{-1}));
}

// The unsettled list of an issue in which the account holds other bets: none of them is one
// of the items sent, so nothing is found (a substring search found all three).
TEST(SiteMatch, TheUnsettledListOfOtherBetsHoldsNoneOfTheItems) {
  // These bets carry only content text and no KeyCode, so matching rests on the text rules tested
  // above.
  auto bets = ReadUnsettledBets(R"({"betList":[
      {"BetContent":"大单 @3.5","BettingAmount":"10","LotteryType":"JND282"},
      {"BetContent":"和值13 @13.5","BettingAmount":"20","LotteryType":"JND282"},
      {"BetContent":"和值5 @13.5","BettingAmount":"30","LotteryType":"JND282"}],"totalCount":3})");
  ASSERT_TRUE(bets.ok()) << bets.err.message();
  ASSERT_EQ(bets.value.size(), 3u);
  std::vector<bool> taken;
  // Each item fails for the reason given in the first test: a longer name, a digit inside a sum,
  // and a tie inside a sum.
  EXPECT_EQ(MatchSentItems({{"10", "DX1", "3.5"}, {"20", "B1QH3", "13.5"}, {"30", "LHH_HE", "13.5"}}, bets.value,
                           taken),
            (std::vector<int>{-1, -1, -1}));
  // A list that carries the site's codes is matched by them.
  auto coded = ReadSettledBets(R"({"betList":[{"KeyCode":"ZH7","BetContent":"大单 @3.5","BettingAmount":"10"},
      {"KeyCode":"DX1","BetContent":"大 @1.98","BettingAmount":"10"}]})");
  ASSERT_TRUE(coded.ok()) << coded.err.message();
  // Cleared so that the marks from the previous match do not hide these bets.
  taken.clear();
  // Items are paired by KeyCode in any order: DX1 to bet 1 and ZH7 to bet 0.
  EXPECT_EQ(MatchSentItems({{"10", "DX1", "1.98"}, {"10", "ZH7", "3.5"}}, coded.value, taken),
            (std::vector<int>{1, 0}));
}

}  // namespace
}  // namespace vo28::betting
