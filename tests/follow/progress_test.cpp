/*
 * Checks the per-issue bet progress record kept as JSON in the app settings, the seeding of posted
 * amounts from the account's own order tables, and the planning step that turns target minus
 * posted into bet items. ProgressTest adds a settings repository over the migrated test database
 * and a RecordingHost whose lines let tests check what was logged.
 */
#include <gtest/gtest.h>

#include "follow/progress.h"
#include "follow_db_testing.h"
#include "repo/app_setting.h"

namespace vo28::follow {
namespace {

// Dereferences ParseCents without a check, so it is only for literals that are valid money text.
Cents c(const char* text) { return *ParseCents(text); }

class ProgressTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    settings_ = std::make_unique<repo::AppSettingRepository>(*db_);
  }
  // Returns the stored setting text as is, so tests can compare the exact JSON.
  std::string stored(const std::string& key) { return settings_->Get(ctx_, key).value; }

  std::unique_ptr<repo::AppSettingRepository> settings_;
  testing::RecordingHost host_;
};

// Keys are a prefix plus ":" and the account id. Loading trims the requested issue. Saving
// upper-cases codes and writes no_delta_logged only when it is true, and addBetProgress clears
// that flag again. A record whose stored issue differs as text, even "0100" against "100", loads
// with no codes.
TEST_F(ProgressTest, RecordBelongsToOneIssue) {
  const std::string key = progressKey(kMVProgressPrefix, 7);
  EXPECT_EQ(key, "mv_last_bet_issue:7");
  EXPECT_EQ(progressKey(kTGProgressPrefix, 3), "tg_last_bet_issue:3");
  EXPECT_EQ(agentProgressKey(9), "agent_member_bet_progress:9");

  BetProgress p = loadBetProgress(ctx_, settings_.get(), key, " 100 ");
  EXPECT_EQ(p, (BetProgress{"100", {}, false}));
  ASSERT_FALSE(addBetProgress(ctx_, settings_.get(), key, p, {{"dx1", c("10.5")}, {"ZH7", c("3")}}, "100"));
  EXPECT_EQ(stored(key), R"({"issue":"100","codes":{"DX1":10.5,"ZH7":3}})");

  p.NoDeltaLogged = true;
  ASSERT_FALSE(saveBetProgress(ctx_, settings_.get(), key, p));
  EXPECT_EQ(stored(key), R"({"issue":"100","codes":{"DX1":10.5,"ZH7":3},"no_delta_logged":true})");
  BetProgress again = loadBetProgress(ctx_, settings_.get(), key, "100");
  EXPECT_EQ(again, p);

  // The next issue starts empty; the issue text is compared as it stands.
  EXPECT_TRUE(loadBetProgress(ctx_, settings_.get(), key, "101").Codes.empty());
  EXPECT_TRUE(loadBetProgress(ctx_, settings_.get(), key, "0100").Codes.empty());

  // Amounts of 0 or less change no code but still clear the flag and save.
  ASSERT_FALSE(addBetProgress(ctx_, settings_.get(), key, again, {{"DX1", 0}, {"DS3", -5}}, ""));
  EXPECT_EQ(stored(key), R"({"issue":"100","codes":{"DX1":10.5,"ZH7":3}})");

  // Unreadable or foreign values give a fresh record; so do a blank key and no repository.
  for (const char* bad : {"not json", "[1,2]", R"({"issue":"100","codes":{"DX1":"10"}})", R"({"issue":5})"}) {
    ASSERT_FALSE(settings_->Set(ctx_, key, bad));
    EXPECT_EQ(loadBetProgress(ctx_, settings_.get(), key, "100"), (BetProgress{"100", {}, false})) << bad;
  }
  EXPECT_EQ(loadBetProgress(ctx_, settings_.get(), " ", "100"), (BetProgress{"100", {}, false}));
  EXPECT_EQ(loadBetProgress(ctx_, nullptr, key, "100"), (BetProgress{"100", {}, false}));
}

// Issue and lottery match after trimming, ignoring case and leading zeros, so DX1 sums 10 + 5.5 =
// 15.5 across "0123" and "123". For a real account, the real, blank and custom envs count, while
// sim and 模拟投注 do not; "abc" and "0" amounts add nothing. A 模拟 account reads sim_bet_records
// instead, giving 4 + 6 = 10.
TEST_F(ProgressTest, PostedAmountsSeedFromTheAccountsOwnOrders) {
  exec(R"(
    INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, bet_env, amount, voided) VALUES
      (1, 'JND282', '0123', 'dx1', 'real', '10', 0),
      (1, ' jnd282 ', '123', 'DX1', '', '5.5', 1),
      (1, 'JND282', '123', 'ZH7', 'custom', '2', 0),
      (1, 'JND282', '123', 'DS3', 'sim', '100', 0),
      (1, 'JND282', '123', 'DS4', '模拟投注', '100', 0),
      (1, 'JND282', '124', 'DX2', 'real', '100', 0),
      (1, 'JND28WEB', '123', 'DX2', 'real', '100', 0),
      (2, 'JND282', '123', 'DX2', 'real', '100', 0),
      (1, 'JND282', '123', 'SB1', 'real', 'abc', 0),
      (1, 'JND282', '123', 'SB2', 'real', '0', 0);
    INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, amount, hit_status) VALUES
      (1, 'JND282', '123', 'B1QH3', '4', '中'),
      (1, 'JND282', '00123', 'b1qh3', '6', '');
  )");
  model::Account real;
  real.ID = 1;
  real.BetEnv = "real";
  AmountMap got = postedAmountsByCode(ctx_, db_.get(), &host_, "jnd282", "123", real);
  EXPECT_EQ(got, (AmountMap{{"DX1", c("15.5")}, {"ZH7", c("2")}}));

  model::Account sim = real;
  sim.BetEnv = " 模拟 ";
  EXPECT_EQ(postedAmountsByCode(ctx_, db_.get(), &host_, "JND282", "123", sim), (AmountMap{{"B1QH3", c("10")}}));

  EXPECT_TRUE(postedAmountsByCode(ctx_, db_.get(), &host_, "JND282", " ", real).empty());
  EXPECT_TRUE(postedAmountsByCode(ctx_, nullptr, &host_, "JND282", "123", real).empty());
  EXPECT_TRUE(host_.lines().empty());

  // A failing query is logged and gives nothing.
  exec("DROP TABLE sim_bet_records");
  EXPECT_TRUE(postedAmountsByCode(ctx_, db_.get(), &host_, "JND282", "123", sim).empty());
  ASSERT_EQ(host_.lines().size(), 1u);
  // rfind at position 0 only checks that the logged line starts with this prefix; the error text
  // after it is left unchecked.
  EXPECT_EQ(host_.lines()[0].rfind("岚峪补投: 读取本账号已投金额失败 id=1 issue=123 err=", 0), 0u);
}

// planDelta takes the target first and the posted amounts second, and keeps only positive per-code
// differences: a target of 10 against 9.99 posted leaves 1 cent. amountsToItems drops amounts
// under 1 yuan and codes whose odds are missing or blank, trims the odds, and formats the amount.
TEST(FollowPlan, DeltaItemsAndIssueTotal) {
  EXPECT_TRUE(planDelta({{"DX1", c("10")}}, {{"DX1", c("10.004")}}).empty());
  AmountMap tiny = planDelta({{"DX1", c("10")}}, {{"DX1", c("9.99")}});
  EXPECT_EQ(tiny, (AmountMap{{"DX1", 1}}));
  OddsMap odds{{"DX1", {"DX1", "大", " 1.98 "}}, {"ZH7", {"ZH7", "大单", "4.2"}}, {"DS3", {"DS3", "单", " "}}};
  EXPECT_TRUE(amountsToItems(tiny, odds).empty());  // below 1: stays open

  // Posted codes outside the target are never taken back; lower-case target codes count.
  AmountMap d = planDelta({{"zh7", c("30")}, {"B1QH5", c("7")}, {"DS3", c("5")}, {" ", c("9")}},
                          {{"ZH7", c("10")}, {"DX2", c("50")}});
  EXPECT_EQ(d, (AmountMap{{"B1QH5", c("7")}, {"DS3", c("5")}, {"ZH7", c("20")}}));
  auto items = amountsToItems(d, odds);  // B1QH5 has no odds, DS3 blank odds
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].KeyCode, "ZH7");
  EXPECT_EQ(items[0].Amount, "20.0");
  EXPECT_EQ(items[0].Odds, "4.2");
  // The same open delta is computed again on the next pass.
  EXPECT_EQ(planDelta({{"B1QH5", c("7")}}, {}), (AmountMap{{"B1QH5", c("7")}}));

  // Unreadable amount text counts as 0, and codes are trimmed and upper-cased. The issue total
  // adds the codes already recorded in progress to the new amounts: 90 + 20 = 110.
  EXPECT_EQ(placedFromItems({{"12.5", " dx1 ", "1.9"}, {"x", "ZH7", "4"}}), (AmountMap{{"DX1", c("12.5")}, {"ZH7", 0}}));
  BetProgress p{"100", {{"DX1", c("90")}}, false};
  EXPECT_EQ(issueTotalForLimit(p, {{"DX2", c("20")}}), c("110"));
  EXPECT_EQ(sumAmounts({{"A", 1}, {"B", 2}}), 3);
}

}  // namespace
}  // namespace vo28::follow
