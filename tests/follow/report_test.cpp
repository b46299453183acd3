/*
 * Tests for the follow report, run against a test database seeded with follow accounts and
 * platform users. Source orders are saved through saveExternalBetOrders and our own orders are
 * inserted straight into ai_auto_bet_orders. FollowSummaryStore then groups both by source and
 * issue. A fresh store is read, more rows are added, and it is read again to show that counts
 * build on what was read before. The detail queries and buildFollowPairRows are checked for one
 * issue, the hint texts for their wording, and followReportRefreshDue for its one-second spacing.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "follow/report.h"
#include "follow/source_log.h"
#include "follow_db_testing.h"

namespace vo28::follow {
namespace {

class ReportTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    // Account 2's bet mode is padded and upper-cased, yet its orders show in the mv summary, so
    // the mode is matched after trimming and case folding. Account 3's random_bet mode is left out
    // of every summary.
    exec(R"(
      INSERT INTO accounts (id, username, password, url, bet_mode) VALUES
        (1, 'tgacc', 'pw', 'https://a', 'tg_bet'), (2, 'mvacc', 'pw', 'https://a', ' MV_BET '),
        (3, 'rnd', 'pw', 'https://a', 'random_bet');
      INSERT INTO tg_users (id, bot_id, tg_user_id, username, full_name, bet_mode, bet_ratio) VALUES
        (1, 1, 11, 'zs', '张三', 'reverse', '50%');
      INSERT INTO mv_users (user_id, account, nick_name, tg_account, bet_mode, bet_ratio) VALUES
        (21, 'mvuser', '李四', '@ls', 'follow', '80');
    )");
  }
  // Saves one platform order whose site issue is used as both its issue and its local issue, with
  // a fixed creation time.
  void source(const char* src, std::int64_t uid, const char* site_issue, const char* no, const char* amount,
              const char* type = "两面", const char* sub = "大") {
    ExternalBetRow r;
    r.OrderNo = no;
    r.PlayType = type;
    r.PlaySubtype = sub;
    r.BetAmount = amount;
    r.CreatedAtRaw = "2026-12-14 10:00:00";
    saveExternalBetOrders(ctx_, db_.get(), &host_, src, 1, uid, "acct", "", site_issue, site_issue, {r});
  }
  // An empty env string and voided = 1 are both still counted by the summary, as the first test
  // shows.
  void own(int account, const char* issue, const char* code, const char* amount, const char* env = "real",
           int voided = 0) {
    exec(fmt::format("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, bet_env, amount, odds, "
                     "voided) VALUES ({}, 'JND282', '{}', '{}', '{}', '{}', '1.9', {})",
                     account, issue, code, env, amount, voided));
  }
  testing::RecordingHost host_;
  FollowSummaryStore store_;
};

TEST_F(ReportTest, SummaryPerSourceAndIssue) {
  source("tg", 11, "500", "1", "10");
  source("tg", 99, "500", "2", "5.5");  // no user row: counts as following
  source("mv", 21, "500", "3", "20");
  source("mv", 21, "0499", "4", "7");
  own(1, "500", "DX2", "5");
  own(1, "0500", "DX2", "1", "", 1);  // blank environment is real; voided still counts
  own(1, "500", "DX1", "100", "sim");
  own(3, "500", "DX1", "100");  // not a follow account
  own(2, "499", "DX1", "7");

  auto all = store_.Query(ctx_, *db_, "");
  ASSERT_TRUE(all.ok()) << all.err.message();
  ASSERT_EQ(all.value.size(), 3u);
  // Field order: source, issue, users, followers, reversers, source orders, source amount in
  // cents, our orders, our amount in cents. Issue 500 rows come before issue 499.
  EXPECT_EQ(all.value[0], (FollowSummaryRow{"mv", "500", 1, 1, 0, 1, 2000, 0, 0}));
  // User 11 reverses and user 99 has no row, so counts 1/1. The amount is 10 + 5.5 = 1550 cents.
  // Our orders are account 1's 5 and 1: the "0500" row merges into "500", and the sim row is
  // dropped.
  EXPECT_EQ(all.value[1], (FollowSummaryRow{"tg", "500", 2, 1, 1, 2, 1550, 2, 600}));
  // The mv order's issue "0499" and our "499" meet under "499" once leading zeros are dropped.
  EXPECT_EQ(all.value[2], (FollowSummaryRow{"mv", "499", 1, 1, 0, 1, 700, 1, 700}));
  // The total is 10 + 5.5 + 20 + 7 = 42.50 across the three issues.
  EXPECT_EQ(followSummaryHint("", all.value), "全部：共 3 期，源金额合计 42.50（选中某一期看明细）");
  EXPECT_EQ(followDetailHint(all.value[1]),
            "TG投注 期号 500：网站 2 人（跟投 1 人 / 反投 1 人）下 2 注共 15.5 元\xE3\x80\x80→\xE3\x80\x80我们下 2 注共 6 元");

  // Later rows are added to what was read; the settings are read fresh.
  source("tg", 11, "500", "5", "4");
  own(1, "500", "DX2", "2");
  exec("UPDATE tg_users SET bet_mode = 'follow'");
  auto tg = store_.Query(ctx_, *db_, "tg");
  ASSERT_TRUE(tg.ok());
  ASSERT_EQ(tg.value.size(), 1u);
  // Now 3 orders totalling 10 + 5.5 + 4 = 1950 cents, and ours 5 + 1 + 2 = 800. User 11 now counts
  // as a follower.
  EXPECT_EQ(tg.value[0], (FollowSummaryRow{"tg", "500", 2, 2, 0, 3, 1950, 3, 800}));

  // A limit of 1 keeps only the newest mv issue.
  auto limited = store_.Query(ctx_, *db_, "mv", 1);
  ASSERT_EQ(limited.value.size(), 1u);
  EXPECT_EQ(limited.value[0].Issue, "500");
}

TEST_F(ReportTest, NoSourceOrders) {
  auto none = store_.Query(ctx_, *db_, "");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value.empty());
  EXPECT_EQ(followSummaryHint("", none.value), "全部：共 0 期，源金额合计 0.00（选中某一期看明细）");
  EXPECT_EQ(followDetailHint(FollowSummaryRow{"mv", "1", 0, 0, 0, 0, 0, 0, 0}),
            "岚峪投注 期号 1：网站 0 人（-）下 0 注共 0 元\xE3\x80\x80→\xE3\x80\x80我们下 0 注共 0 元");
}

TEST_F(ReportTest, DetailsOfOneIssue) {
  source("tg", 11, "500", "1", "10");
  source("tg", 99, "500", "2", "3", "和值", "");
  source("mv", 21, "500", "3", "20", "组合", "大单");
  own(1, "0500", "dx2", "5");
  own(1, "500", "DX1", "9", "sim");
  own(2, "500", "ZH7", "16");

  // Asking for "0500" finds orders saved under "500".
  auto tg = queryFollowDetails(ctx_, *db_, "tg", "0500");
  ASSERT_TRUE(tg.ok()) << tg.err.message();
  ASSERT_EQ(tg.value.size(), 2u);
  const FollowDetailRow& a = tg.value[0];
  EXPECT_EQ(a.UserID, 11);
  EXPECT_EQ(a.DisplayName, "张三");
  EXPECT_EQ(a.UserName, "zs");
  EXPECT_EQ(a.Mode, "反投");
  EXPECT_EQ(a.ModeRaw, "reverse");
  EXPECT_EQ(a.Ratio, "50%");
  EXPECT_EQ(a.Play, "两面 大");
  // The detail amount is in cents.
  EXPECT_EQ(a.BetAmount, 1000);
  const FollowDetailRow& b = tg.value[1];
  EXPECT_EQ(b.DisplayName, "acct");  // no user row: the order's account
  EXPECT_EQ(b.Mode, "-");
  EXPECT_EQ(b.Ratio, "");
  EXPECT_EQ(b.Play, "和值");

  auto mv = queryFollowDetails(ctx_, *db_, "mv", "500");
  ASSERT_EQ(mv.value.size(), 1u);
  EXPECT_EQ(mv.value[0].DisplayName, "李四");
  EXPECT_EQ(mv.value[0].TGAccount, "@ls");
  // A ratio saved without a percent sign is shown with one.
  EXPECT_EQ(mv.value[0].Ratio, "80%");

  auto ours = queryFollowLocalDetails(ctx_, *db_, "tg", "500");
  ASSERT_TRUE(ours.ok());
  ASSERT_EQ(ours.value.size(), 1u);
  // Our lower-case "dx2" stays as stored, and so does its issue "0500". The sim order is left out,
  // and account 2's ZH7 belongs to the mv source only.
  EXPECT_EQ(ours.value[0], (FollowLocalRow{1, "tgacc", "小", "dx2", "5", "1.9", ours.value[0].Time, "0500"}));

  // The whole issue as the page shows it: our DX2 beside the reversed DX1, the sum order last.
  auto rows = buildFollowPairRows("tg", tg.value, ours.value);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].LocalContent, "小(DX2)");
  EXPECT_EQ(rows[0].Account, "tgacc");
  EXPECT_EQ(rows[1].LocalContent, "未跟投（和值/无对应玩法）");

  auto mine_mv = queryFollowLocalDetails(ctx_, *db_, "mv", "500");
  ASSERT_EQ(mine_mv.value.size(), 1u);
  EXPECT_EQ(mine_mv.value[0].Content, "ZH7");
}

// Weeks of issues: the summary keeps what the page can still show (the newest issues of each
// source and our orders in them), not every issue ever seen.
TEST_F(ReportTest, MemoryStaysFlatOverManyIssues) {
  auto ownSQL = [](int account, int issue, const char* amount) {
    return fmt::format("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, bet_env, amount, "
                       "odds) VALUES ({}, 'JND282', '{}', 'DX1', 'real', '{}', '1.9');",
                       account, issue, amount);
  };
  // The largest entry count the store held after any read.
  std::size_t most = 0;
  auto run = [&](int from, int to, bool sources) {
    // Fifty issues go into each transaction, and the store is read after each one, so it grows
    // step by step.
    for (int start = from; start < to; start += 50) {
      std::string sql = "BEGIN;";
      for (int issue = start; issue < std::min(to, start + 50); ++issue) {
        if (sources) {
          sql += fmt::format("INSERT INTO external_bet_orders (source, platform_user_id, issue, local_issue, order_no, "
                             "dedupe_key, bet_amount) VALUES ('tg', 11, '{0}', '{0}', '{0}', 'no:{0}', '10');",
                             issue);
          sql += ownSQL(1, issue, "5");
        }
        sql += ownSQL(3, issue, "1");  // an account that does not follow
      }
      exec(sql + "COMMIT;");
      ASSERT_TRUE(store_.Query(ctx_, *db_, "").ok());
      most = std::max(most, store_.KeptEntries());
    }
  };
  run(1000, 3000, true);
  // The sources fall silent; our other account bets on.
  run(3000, 5000, false);
  // At most twice the shown issues of groups, of our orders in them and of our other issues.
  EXPECT_LE(most, 2u * kFollowSummaryLimit * 4);
  auto tg = store_.Query(ctx_, *db_, "tg");
  ASSERT_TRUE(tg.ok());
  ASSERT_EQ(tg.value.size(), static_cast<std::size_t>(kFollowSummaryLimit));
  // The newest kFollowSummaryLimit issues, 2999 down to 2800. Each has one reversing user, 10 yuan
  // of source and our 5.
  EXPECT_EQ(tg.value.front(), (FollowSummaryRow{"tg", "2999", 1, 0, 1, 1, 1000, 1, 500}));
  EXPECT_EQ(tg.value.back(), (FollowSummaryRow{"tg", "2800", 1, 0, 1, 1, 1000, 1, 500}));

  // A late row of an issue no longer kept is passed over; one of a kept issue still counts.
  exec("INSERT INTO external_bet_orders (source, platform_user_id, issue, local_issue, order_no, dedupe_key, "
       "bet_amount) VALUES ('tg', 11, '1500', '1500', 'x1', 'no:x1', '10'), "
       "('tg', 11, '2999', '2999', 'x2', 'no:x2', '10')");
  tg = store_.Query(ctx_, *db_, "tg");
  ASSERT_TRUE(tg.ok());
  // The second 10-yuan order of 2999 is counted (2000 cents); the one for 1500 is not.
  EXPECT_EQ(tg.value.front(), (FollowSummaryRow{"tg", "2999", 1, 0, 1, 2, 2000, 1, 500}));
  EXPECT_EQ(tg.value.back().Issue, "2800");
}

TEST(FollowReportDue, OncePerSecond) {
  auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(followReportRefreshDue(std::nullopt, t0));
  // One nanosecond short of a second is not yet due.
  EXPECT_FALSE(followReportRefreshDue(t0, t0 + std::chrono::nanoseconds(999'999'999)));
  EXPECT_TRUE(followReportRefreshDue(t0, t0 + std::chrono::seconds(1)));
}

}  // namespace
}  // namespace vo28::follow
