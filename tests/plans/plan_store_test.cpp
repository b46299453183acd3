/*
 * Database tests for plan_store. They cover martingale state kept in app_settings under a
 * per-account, per-mode key, and loading the earlier draws of an issue. They also cover building
 * the previous issue's per-slot result from the order tables, and detecting orders that still wait
 * for their draw. The fixture writes rows with SQL text built by concatenation: draw() into
 * lottery_draws and order() into sim_bet_records or ai_auto_bet_orders. digitHit judges
 * single-ball codes against a draw.
 */
#include <gtest/gtest.h>

#include "plans/plan_store.h"
#include "repo/app_setting.h"
#include "repo/repo_testing.h"

namespace vo28::plans {
namespace {

class PlanStoreTest : public vo28::testing::RepoTest {
 protected:
  // Every draw gets the same date and an empty draw time. An empty result stands for an issue not
  // drawn yet.
  void draw(const std::string& issue, const std::string& result, int account = 1, const std::string& type = "JND282") {
    exec("INSERT INTO lottery_draws(account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES(" +
         std::to_string(account) + ", '" + type + "', '2026-12-14', '" + issue + "', '', '" + result + "')");
  }
  // sim_bet_records has no bet_env column, so env only applies to ai_auto_bet_orders. Amount and
  // odds are fixed because only codes and issues matter here.
  void order(const std::string& table, const std::string& issue, const std::string& code, const std::string& env = "real",
             const std::string& type = "JND282") {
    if (table == "sim_bet_records") {
      exec("INSERT INTO sim_bet_records(account_id, lottery_type, issue, key_code, amount, odds) VALUES(1, '" + type +
           "', '" + issue + "', '" + code + "', '10', '9.8')");
    } else {
      exec("INSERT INTO ai_auto_bet_orders(account_id, lottery_type, issue, key_code, bet_env, amount, odds) VALUES(1, '" +
           type + "', '" + issue + "', '" + code + "', '" + env + "', '10', '9.8')");
    }
  }
  static bool digitHit(std::string_view code, const Draw& d) {
    // For a five-character code with QH at positions 2-3, the second character picks the ball and
    // the last the digit: B1QH9 hits when d[0] is 9. Any other code never hits.
    if (code.size() == 5 && code.substr(2, 2) == "QH") return d[static_cast<std::size_t>(code[1] - '1')] == code[4] - '0';
    return false;
  }
};

TEST_F(PlanStoreTest, MartingaleStatePerModeAndOlderKey) {
  repo::AppSettingRepository settings(*db_);
  MartingaleState s;
  s.Levels = {{1, 2}};
  s.Seen = "77";
  // The mode is saved in lower case, so it loads as openmap but not as lhmap.
  saveMartingaleState(ctx_, settings, 5, "OpenMap", s);
  EXPECT_EQ(loadMartingaleState(ctx_, settings, 5, "openmap"), s);
  EXPECT_EQ(loadMartingaleState(ctx_, settings, 5, "lhmap"), MartingaleState{});
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = 'martingale_state:5:openmap'"),
            R"({"level":0,"levels":{"1":2},"seen":"77"})");

  // The older key has no mode and is read only for martingale, with its level spread over the
  // three balls. Saving then writes the new key and keeps level 2.
  exec(R"(INSERT INTO app_settings(key, value) VALUES('martingale_state:6', '{"level":2}'))");
  auto legacy = loadMartingaleState(ctx_, settings, 6, "martingale");
  EXPECT_EQ(legacy.Levels, (std::map<long long, long long>{{1, 2}, {2, 2}, {3, 2}}));
  EXPECT_EQ(loadMartingaleState(ctx_, settings, 6, "openmap"), MartingaleState{}) << "older key only for martingale";
  saveMartingaleState(ctx_, settings, 6, "martingale", legacy);
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = 'martingale_state:6:martingale'"),
            R"({"level":2,"levels":{"1":2,"2":2,"3":2}})");

  // Unreadable stored text loads as an empty state. Account 0 is never saved.
  exec(R"(INSERT INTO app_settings(key, value) VALUES('martingale_state:7:martingale', 'garbage'))");
  EXPECT_EQ(loadMartingaleState(ctx_, settings, 7, "martingale"), MartingaleState{});
  saveMartingaleState(ctx_, settings, 0, "martingale", s);
  EXPECT_EQ(q("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'martingale_state:0%'"), "0");
}

TEST_F(PlanStoreTest, EarlierDrawsInNumericOrder) {
  draw("998", "1,1,1");
  draw("999", "9,9,9");
  draw("1000", "1,0,0");
  draw("1001", "");         // not drawn yet
  draw("1002", "2,2,2");    // after the issue
  draw("1000", "5,5,5", 2); // another account
  // Lottery type spacing and case, and a leading zero in the issue, do not matter. Issues are
  // compared as numbers, and only drawn issues of the same account below 1002 count. They come
  // newest first, here 1000, 999, 998, cut to the limit.
  auto d = loadPrevDrawsForIssue(ctx_, *db_, 1, " jnd282 ", "01002", 5);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], (Draw{1, 0, 0})) << "1000 comes after 999 as a number";
  EXPECT_EQ(d[1], (Draw{9, 9, 9}));
  EXPECT_EQ(loadPrevDrawsForIssue(ctx_, *db_, 1, "JND282", "1002", 1).size(), 1u);
  // A non-numeric issue or a limit of 0 returns nothing.
  EXPECT_TRUE(loadPrevDrawsForIssue(ctx_, *db_, 1, "JND282", "abc", 5).empty());
  EXPECT_TRUE(loadPrevDrawsForIssue(ctx_, *db_, 1, "JND282", "1002", 0).empty());
}

TEST_F(PlanStoreTest, PreviousIssueResultIsNumericAndPerEnvironment) {
  order("ai_auto_bet_orders", "999", "B1QH9");
  order("ai_auto_bet_orders", "1000", "B1QH1");
  order("ai_auto_bet_orders", "1000", "B2QH3");
  order("ai_auto_bet_orders", "1000", "B3QH4", "SIM");  // a simulated row of the order log is not real
  draw("1000", "1,2,3");
  draw("999", "9,0,0");
  // The previous issue is the highest one below 1001 that has orders and a draw. On 1,2,3, B1QH1
  // hits and B2QH3 misses. The SIM row is not in the real environment, so slot 3 is absent.
  auto r = lastIssueResult(ctx_, *db_, 1, "JND282", "1001", "real", digitHit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->PrevIssue, "1000");
  EXPECT_TRUE(r->AnyHit);
  EXPECT_EQ(r->Slots, (std::map<int, bool>{{1, true}, {2, false}}));

  // Draw not stored yet: nothing found.
  EXPECT_FALSE(lastIssueResult(ctx_, *db_, 1, "JND282", "1005", "sim", digitHit));
  order("sim_bet_records", "1003", "B3QH7");
  draw("1003", "0,0,7");
  r = lastIssueResult(ctx_, *db_, 1, "JND282", "1005", " 模拟 ", digitHit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->PrevIssue, "1003");
  EXPECT_EQ(r->Slots, (std::map<int, bool>{{3, true}}));
  // Lottery type matched after upper-casing when the exact text finds nothing.
  r = lastIssueResult(ctx_, *db_, 1, "jnd282", "1001", "real", digitHit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->PrevIssue, "1000");
  // No issue below 999 has orders, so there is no previous result.
  EXPECT_FALSE(lastIssueResult(ctx_, *db_, 1, "JND282", "999", "real", digitHit));
}

// One ball with a hit and a miss in the previous issue won, whichever order the rows were
// written in.
TEST_F(PlanStoreTest, AHitAndAMissOnOneBallCountAsAHitInEitherOrder) {
  // Issue 1000 has its rows hit-first and issue 2000 miss-first. Both must report slot 1 as a hit.
  order("ai_auto_bet_orders", "1000", "B1QH1");
  order("ai_auto_bet_orders", "1000", "B1QH5");
  draw("1000", "1,2,3");
  order("ai_auto_bet_orders", "2000", "B1QH5");
  order("ai_auto_bet_orders", "2000", "B1QH1");
  draw("2000", "1,2,3");
  for (const char* next : {"1001", "2001"}) {
    SCOPED_TRACE(next);
    auto r = lastIssueResult(ctx_, *db_, 1, "JND282", next, "real", digitHit);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->AnyHit);
    EXPECT_EQ(r->Slots, (std::map<int, bool>{{1, true}}));
  }
}

TEST_F(PlanStoreTest, PreviousIssueResultNeedsOneConnectionAtATime) {
  // Many runners share the pool: a reader that held one connection while asking for another
  // could starve it. With a pool of one the read must still complete.
  order("ai_auto_bet_orders", "1000", "B1QH1");
  draw("1000", "1,2,3");
  // A pool limited to one open connection; the 10-second timeout bounds the call if it waits.
  db::PoolLimits one;
  one.max_open = 1;
  one.max_idle = 1;
  db::DB single(path_, one);
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::seconds(10));
  auto r = lastIssueResult(ctx, single, 1, "JND282", "1001", "real", digitHit);
  cancel();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Slots, (std::map<int, bool>{{1, true}}));
  EXPECT_EQ(loadPrevDrawsForIssue(ctx_, single, 1, "JND282", "1001", 2).size(), 1u);
  single.Close();
}

TEST_F(PlanStoreTest, PreviousIssueUnsettled) {
  // Orders for 1000 with no draw are unsettled. The sim environment has none, and a draw stored as
  // "01000" settles them because issues match by number.
  order("ai_auto_bet_orders", "1000", "B1QH1");
  auto u = previousIssueOrdersUnsettled(ctx_, *db_, 1, "jnd282", "1001", "real");
  EXPECT_TRUE(u.unsettled);
  EXPECT_EQ(u.prevIssue, "1000");
  EXPECT_FALSE(previousIssueOrdersUnsettled(ctx_, *db_, 1, "JND282", "1001", "sim").unsettled);
  draw("01000", "1,2,3");
  EXPECT_FALSE(previousIssueOrdersUnsettled(ctx_, *db_, 1, "JND282", "1001", "real").unsettled);
  // Moving the orders to issue 1005 and backdating them 11 minutes shows that old orders no longer
  // block.
  exec("UPDATE ai_auto_bet_orders SET issue = '1005', created_at = datetime('now', '-11 minutes')");
  EXPECT_FALSE(previousIssueOrdersUnsettled(ctx_, *db_, 1, "JND282", "1006", "real").unsettled) << "older than 10 minutes";
  // There is no issue below 1, so no previous issue is reported.
  EXPECT_EQ(previousIssueOrdersUnsettled(ctx_, *db_, 1, "JND282", "1", "real").prevIssue, "");
}

}  // namespace
}  // namespace vo28::plans
