/*
 * Tests the per-issue betting limit: which bound applies, the site cap setting or the account
 * quota; how a batch over it is scaled down in proportion; when scaling gives up because an amount
 * would fall below its floor; and how checkBetTotalLimit judges a total. Fixture tests write
 * settings through set, build an account with a quota and environment, then call the steps
 * object's fit and check methods. The free functions fitBetItemsTo and fitBetAmountMapTo are
 * called directly with a given BetLimit. Simulated accounts are expected to pass every check.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "betting/betting_testing.h"

namespace vo28::betting {
namespace {

using testing::StepsTest;

// Dereferences the parse result with no check, so every literal handed to C must be a readable
// amount.
Cents C(std::string_view s) { return *ParseCents(s); }

// ID 3 is the account the issue-cap test claims under (SendKey{3, ...}), so those claims count
// against accounts built here. An empty quota means no quota bound, as the limit-source cases
// show.
model::Account account(std::string quota, std::string env = "real") {
  model::Account a;
  a.ID = 3;
  a.QuotaAmount = std::move(quota);
  a.BetEnv = std::move(env);
  return a;
}

// Keeps item order, so a whole batch's amounts can be compared in one expectation.
std::vector<std::string> amountsOf(const std::vector<api::ConfirmBetItem>& items) {
  std::vector<std::string> v;
  for (const auto& it : items) v.push_back(it.Amount);
  return v;
}

class LimitsTest : public StepsTest {
 protected:
  // ASSERT inside a void helper returns only from the helper, so a failed Set is reported but the
  // calling test runs on.
  void set(const std::string& key, const std::string& value) { ASSERT_FALSE(settings_->Set(ctx_, key, value)); }
};

// 30 against a cap of 20 gives a ratio of 20/30 = 66.67%. Each 10 becomes 6.666, cut down to 6.66,
// so the scaled sum 19.98 stays under the cap. Key codes and odds pass through unchanged.
TEST_F(LimitsTest, ThreeTensScaledToTwentyComeOutExactly) {
  set("bet_max_total_per_issue", "20");
  std::vector<api::ConfirmBetItem> items = {{"10", "DX1", "1.98"}, {"10", "DS3", "1.98"}, {"10", "ZH7", "4.2"}};
  auto fit = steps_->fitBetItemsRespectingFloor(ctx_, items, nullptr, account(""));
  EXPECT_FALSE(fit.skip);
  EXPECT_EQ(amountsOf(fit.items), (std::vector<std::string>{"6.66", "6.66", "6.66"}));
  EXPECT_EQ(fit.items[2].KeyCode, "ZH7");
  EXPECT_EQ(fit.items[2].Odds, "4.2");
  EXPECT_EQ(fit.message, "本轮金额 30.00 超过限额 20.00，已按 66.67% 等比缩放下单（缩后合计 19.98，未低于设置的最小金额）");
  EXPECT_EQ(sumBetItems(fit.items), C("19.98"));
  // 19.98 is at most 20, so the scaled batch passes the check that follows fitting.
  EXPECT_TRUE(steps_->checkBetTotalLimit(ctx_, sumBetItems(fit.items), account("")).ok);
}

// Each row gives the cap setting, the quota, the total, the bound expected and the check result.
// The lower positive bound wins, and on a tie (300/300) the cap is named. Zero, negative or
// unreadable values give no bound (empty source, 0), and then any total passes. A total equal to
// the bound passes (250.5), and 100.0005 passes a cap of 100 while 100.01 fails.
TEST_F(LimitsTest, LimitSourcesAndTheCheck) {
  struct Case {
    const char* cap;
    const char* quota;
    const char* total;
    BetLimit limit;
    LimitCheck check;
  };
  const std::vector<Case> cases = {
      {"100", "", "100.0005", {"bet_max_total_per_issue", C("100")}, {true, ""}},
      {"100", "", "100.01", {"bet_max_total_per_issue", C("100")},
       {false, "本轮金额 100.01 超过单期总额上限 100.00（系统配置 → 投注风控 可调整）"}},
      {"500", "300", "300.5", {"quota", C("300")}, {false, "本轮金额 300.50 超过账号可用额度 300.00"}},
      {"300", "300", "300.5", {"bet_max_total_per_issue", C("300")},
       {false, "本轮金额 300.50 超过单期总额上限 300.00（系统配置 → 投注风控 可调整）"}},
      {"0", "0", "99999", {"", 0}, {true, ""}},
      {"", "250.5", "250.5", {"quota", C("250.5")}, {true, ""}},
      {"abc", "-3", "1000", {"", 0}, {true, ""}},
      {"-5", "x", "1000", {"", 0}, {true, ""}},
      {"100", "", "0", {"bet_max_total_per_issue", C("100")}, {true, ""}},
  };
  for (const auto& c : cases) {
    set("bet_max_total_per_issue", c.cap);
    auto a = account(c.quota);
    // betAmountLimit picks the bound without looking at any total; checkBetTotalLimit then
    // compares the total with it.
    auto l = steps_->betAmountLimit(ctx_, a);
    EXPECT_EQ(l.source, c.limit.source) << c.cap << "/" << c.quota;
    EXPECT_EQ(l.limit, c.limit.limit) << c.cap << "/" << c.quota;
    auto got = steps_->checkBetTotalLimit(ctx_, C(c.total), a);
    EXPECT_EQ(got.ok, c.check.ok) << c.cap << "/" << c.quota << " " << c.total;
    EXPECT_EQ(got.message, c.check.message);
    // A simulated account always passes ("SIM" and the Chinese forms too).
    for (const char* env : {"sim", " SIM ", "模拟", "模拟投注"}) {
      // " SIM " shows the environment is trimmed and matched without regard to case.
      EXPECT_TRUE(steps_->checkBetTotalLimit(ctx_, C(c.total), account(c.quota, env)).ok) << env;
    }
  }
}

TEST_F(LimitsTest, ScalingSwitch) {
  // An empty value and an unrecognised one ("junk") both leave scaling on. Only the off words turn
  // it off, matched after trimming and ignoring case, plus "关闭".
  for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"1", true}, {"yes", true}, {"0", false}, {" OFF ", false}, {"no", false},
           {"False", false}, {"关闭", false}, {"junk", true}}) {
    set("bet_scale_to_limit", value);
    EXPECT_EQ(steps_->betScaleToLimitEnabled(ctx_), on) << value;
  }
  // Off: fitting leaves the batch alone and the check refuses it.
  set("bet_scale_to_limit", "0");
  set("bet_max_total_per_issue", "20");
  // The batch totals 20.01, one cent over the cap.
  std::vector<api::ConfirmBetItem> items = {{"10", "DX1", "2"}, {"10.01", "DX2", "2"}};
  auto fit = steps_->fitBetItemsRespectingFloor(ctx_, items, nullptr, account(""));
  // With scaling off the batch is returned as given, with no message and no skip. The refusal
  // comes only from the check below.
  EXPECT_EQ(amountsOf(fit.items), (std::vector<std::string>{"10", "10.01"}));
  EXPECT_EQ(fit.message, "");
  EXPECT_FALSE(fit.skip);
  // Map fitting is likewise left alone when the switch is off.
  auto m = steps_->fitBetAmountMap(ctx_, {{"DX1", C("30")}}, account(""));
  EXPECT_EQ(m.amounts.at("DX1"), C("30"));
  EXPECT_FALSE(steps_->checkBetTotalLimit(ctx_, sumBetItems(fit.items), account("")).ok);
}

// For a simulated account, item fitting leaves the batch as it is, but map fitting still scales.
// 10 and 20 against 20 become 6.66 and 13.33 (20 × 2/3 cut to the cent), summing 19.99, and this
// message has no floor clause.
TEST_F(LimitsTest, SimulatedAccountsFitMapsButNotItems) {
  set("bet_max_total_per_issue", "20");
  std::vector<api::ConfirmBetItem> items = {{"10", "DX1", "2"}, {"20", "DX2", "2"}};
  auto fit = steps_->fitBetItemsRespectingFloor(ctx_, items, nullptr, account("", "sim"));
  EXPECT_EQ(amountsOf(fit.items), (std::vector<std::string>{"10", "20"}));
  EXPECT_EQ(fit.message, "");
  auto m = steps_->fitBetAmountMap(ctx_, {{"DX1", C("10")}, {"DX2", C("20")}}, account("", "sim"));
  EXPECT_EQ(m.amounts.at("DX1"), C("6.66"));
  EXPECT_EQ(m.amounts.at("DX2"), C("13.33"));
  EXPECT_EQ(m.message, "本轮金额 30.00 超过限额 20.00，已按 66.67% 等比缩放下单（缩后合计 19.99）");
}

// The issue's limit: the cap counts every claim of the issue that may be on the site (all
// planes, manual bets too; refused ones not) plus the batch, while the quota, which the site
// lowers itself as it takes bets, counts only the batch and what the same call sent before it.
TEST_F(LimitsTest, TheIssueCapCountsTheIssuesClaimsAndTheQuotaOnlyThisCall) {
  SendLedger ledger(db_.get());
  // Claims a key under account 3 and then finishes it unless the wanted state is Sending, which is
  // the state a fresh claim already holds.
  auto claim = [&](const std::string& issue, const std::string& plane, const std::string& amount, SendState st) {
    SendKey k{3, "JND282", issue, plane, ""};
    auto r = ledger.Claim(ctx_, k, "1", {{amount, "DX1", "1.98"}});
    ASSERT_TRUE(r.ok() && r.value);
    if (st != SendState::Sending) ASSERT_FALSE(ledger.Finish(ctx_, k, st, ""));
  };
  // Placed 6, Unknown 3 and Sending 2 count toward issue 3300000, 11 in all. The Failed 50 and the
  // 50 on issue 3299999 do not count.
  claim("3300000", "main", "6", SendState::Placed);
  claim("3300000", "single13", "3", SendState::Unknown);
  claim("3300000", "online", "2", SendState::Sending);
  claim("3300000", "x", "50", SendState::Failed);
  claim("3299999", "main", "50", SendState::Placed);  // another issue
  struct Case {
    const char* cap;
    const char* quota;
    const char* issue;
    const char* batch;
    const char* sentThisCall;
    LimitCheck want;
  };
  // With 11 already claimed: cap 15 and batch 4 make exactly 15 and pass. "03300000" normalises to
  // the same issue, so 4.01 makes 15.01 and fails. The quota compares batch plus sentThisCall
  // only: 6 + 4.01 = 10.01 > 10. Cap 12 gives 11 + 1.01 = 12.01. When both refuse, the message
  // shows the named bound's own total: 5.50 against a quota of 5, or 11 + 12.5 = 23.50 against a
  // cap of 5.
  const std::vector<Case> cases = {
      {"15", "", "3300000", "4", "0", {true, ""}},  // 6 + 3 + 2 + 4 = 15
      {"15", "", "03300000", "4.01", "0",
       {false, "本轮金额 15.01 超过单期总额上限 15.00（系统配置 → 投注风控 可调整）"}},
      {"15", "", "3300001", "15", "0", {true, ""}},  // nothing claimed on that issue
      {"", "10", "3300000", "10", "0", {true, ""}},  // the quota does not count the claims
      {"", "10", "3300000", "6", "4.01", {false, "本轮金额 10.01 超过账号可用额度 10.00"}},
      {"100", "10", "3300000", "10.5", "0", {false, "本轮金额 10.50 超过账号可用额度 10.00"}},
      {"12", "100", "3300000", "1.01", "0",
       {false, "本轮金额 12.01 超过单期总额上限 12.00（系统配置 → 投注风控 可调整）"}},
      // Both refuse: the lower bound names it.
      {"12", "5", "3300000", "5.5", "0", {false, "本轮金额 5.50 超过账号可用额度 5.00"}},
      {"5", "12", "3300000", "12.5", "0", {false, "本轮金额 23.50 超过单期总额上限 5.00（系统配置 → 投注风控 可调整）"}},
      {"", "", "3300000", "1000", "0", {true, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cap) + "/" + c.quota + " " + c.issue + " " + c.batch);
    set("bet_max_total_per_issue", c.cap);
    // This overload takes the account, lottery type, issue, batch and the amount already sent
    // earlier in the same call.
    auto got = steps_->checkBetTotalLimit(ctx_, account(c.quota), "JND282", c.issue, C(c.batch), C(c.sentThisCall));
    EXPECT_EQ(got.ok, c.want.ok);
    EXPECT_EQ(got.message, c.want.message);
    // Called without sentThisCall, a simulated account passes every row, including the ones that
    // fail for a real account.
    EXPECT_TRUE(steps_->checkBetTotalLimit(ctx_, account(c.quota, "模拟"), "JND282", c.issue, C(c.batch)).ok);
  }
  // Records that cannot be read are no licence to send.
  set("bet_max_total_per_issue", "1000");
  exec("UPDATE bet_send_records SET items_json = '{' WHERE plane = 'main'");
  // The batch is 1 and the cap is 1000, yet the check fails once the main claim's items cannot be
  // read.
  EXPECT_FALSE(steps_->checkBetTotalLimit(ctx_, account(""), "JND282", "3300000", C("1")).ok);
}

TEST(FitMapTest, GivesUpWhenAnAmountWouldFallBelowOne) {
  BetLimit l{"quota", C("15")};
  std::map<std::string, Cents> in = {{"DX1", C("1.5")}, {"DX2", C("28.5")}};
  // The sum is 30 against 15, a ratio of 0.5. Since 1.5 would fall to 0.75, under 1, the map comes
  // back unchanged with no message.
  auto r = fitBetAmountMapTo(in, l, true);  // 1.5 × 0.5 = 0.75
  EXPECT_EQ(r.amounts, in);
  EXPECT_EQ(r.message, "");
  // Negative values count in the sum and scale to 0.
  auto n = fitBetAmountMapTo({{"DX1", C("20")}, {"DX2", C("-4")}, {"DS3", C("8")}}, {"quota", C("12")}, true);
  // The sum is 20 − 4 + 8 = 24 against 12, a ratio of 0.5: 20 → 10, 8 → 4, and −4 → 0.
  EXPECT_EQ(n.amounts.at("DX1"), C("10"));
  EXPECT_EQ(n.amounts.at("DX2"), 0);
  EXPECT_EQ(n.amounts.at("DS3"), C("4"));
  // Within the limit (or 0.001 over it, which no cent can be): unchanged.
  auto same = fitBetAmountMapTo({{"DX1", C("12")}}, {"quota", C("12")}, true);
  EXPECT_EQ(same.amounts.at("DX1"), C("12"));
  EXPECT_EQ(same.message, "");
}

TEST(FitItemsTest, Floors) {
  BetLimit l{"quota", C("998")};
  std::vector<api::ConfirmBetItem> items = {{"995", "DX1", "2"}, {"5", " b1qh3 ", "9.8"}};
  // The floor function receives the code trimmed and upper-cased (" b1qh3 " matches "B1QH3"),
  // while the message below shows it trimmed in its given case.
  FloorFn floor5 = [](const std::string& code) { return code == "B1QH3" ? C("5") : C("0.5"); };
  // 5 × 0.998 = 4.99 is below the floor of 5.
  auto r = fitBetItemsTo(items, floor5, l, true);
  // When scaling would break a floor, the whole batch is skipped and returned unscaled, with a
  // message naming the floor and the code.
  EXPECT_TRUE(r.skip);
  EXPECT_EQ(amountsOf(r.items), (std::vector<std::string>{"995", "5"}));
  EXPECT_EQ(r.message,
            "本轮金额 1000.00 超过限额 998.00，但按额度缩放会低于设置的最小金额 5.00（b1qh3），本期跳过；"
            "请调低金额区间或提高账号额度");

  // Exactly at the floor passes.
  auto at = fitBetItemsTo({{"990", "DX1", "2"}, {"10", "B1QH3", "9.8"}}, floor5, {"quota", C("500")}, true);
  EXPECT_FALSE(at.skip);
  EXPECT_EQ(amountsOf(at.items), (std::vector<std::string>{"495.00", "5.00"}));

  // Without a floor function every floor is 1.00.
  auto one = fitBetItemsTo({{"0.8", "DS3", "2"}, {"99.2", "DS4", "2"}}, nullptr, {"quota", C("50")}, true);
  EXPECT_TRUE(one.skip);
  EXPECT_EQ(one.message,
            "本轮金额 100.00 超过限额 50.00，但按额度缩放会低于设置的最小金额 1.00（DS3），本期跳过；"
            "请调低金额区间或提高账号额度");

  // An item of 0 (or unreadable) is sent at its floor.
  auto zero = fitBetItemsTo({{"0", "DX1", "2"}, {"30", "DX2", "2"}, {"abc", "DS3", "2"}}, nullptr,
                            {"bet_max_total_per_issue", C("20")}, true);
  EXPECT_FALSE(zero.skip);
  EXPECT_EQ(amountsOf(zero.items), (std::vector<std::string>{"1.00", "20.00", "1.00"}));
  EXPECT_EQ(zero.message, "本轮金额 30.00 超过限额 20.00，已按 66.67% 等比缩放下单（缩后合计 22.00，未低于设置的最小金额）");
}

TEST(SumBetItemsTest, OnlyPositiveReadableAmounts) {
  // Amounts are trimmed. Negative, unreadable and zero amounts are skipped, so only 10.5 + 0.01 =
  // 10.51 is summed. An empty list sums to 0.
  EXPECT_EQ(sumBetItems({{" 10.5 ", "A", ""}, {"-3", "B", ""}, {"x", "C", ""}, {"0", "D", ""}, {"0.01", "E", ""}}),
            C("10.51"));
  EXPECT_EQ(sumBetItems({}), 0);
}

}  // namespace
}  // namespace vo28::betting
