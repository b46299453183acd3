// The bet review over a real database and the AI settings with their defaults.

#include <gtest/gtest.h>

#include "ai/review.h"
#include "ai/settings.h"
#include "plans/codes.h"
#include "repo/app_setting.h"
#include "repo/repo_testing.h"

namespace vo28::ai {
namespace {

// Checks the bet review figures and the AI settings store. The row helper builds one settled
// review row: code DX1, a stake of 1000 cents and real env and src, with only the id, issue and
// P/L varying. summarizeReview turns rows into an analysis line, a short summary and per-row
// details listed newest first. The database tests seed draws, real orders and simulated records
// through RepoTest, read them back with aiLoadBetReviewForMoney and check that the review queries
// run on their indexes. The settings tests go through AppSettingRepository for keys, defaults,
// save and load round trips and the parsers' limits.
ReviewRow row(std::int64_t id, std::int64_t issue, Cents pl) {
  ReviewRow r;
  r.id = id;
  r.issue = std::to_string(issue);
  r.issueNum = issue;
  r.code = "DX1";
  r.amount = 1000;
  r.pl = pl;
  r.env = "real";
  r.src = "real";
  return r;
}

// P/L in cents is 1000, -500, -500, 0, 1000, so the net is 10.00 and the turnover is 5 × 10.00.
// The cumulative P/L runs 10, 5, 0, 0, 10, so the largest drawdown from the peak of 10 is -10.00.
// The zero row counts as a push, not a loss.
TEST(ReviewFigures, RunsDrawdownSegmentsAndTrend) {
  auto r = summarizeReview({row(1, 1, 1000), row(2, 2, -500), row(3, 3, -500), row(4, 4, 0), row(5, 5, 1000)});
  EXPECT_EQ(r.analysis,
            "总样本=5 | 总盈亏=10.00 | 总流水(单项金额和)=50.00 | 均注=10.00 | 胜=2 负=2 走水≈1 | 胜率(按笔)=50.0% | "
            "最大连赢=1 最大连输=2 | 累计最大回撤=-10.00 | 三期分段净盈亏[早/中/晚]=10.00 / -10.00 / 10.00 | 走势=均衡");
  EXPECT_EQ(r.summary,
            "records=5 net_pl=10.00 turnover=50.00 win_rate=50.0% max_win_streak=1 max_lose_streak=2 max_dd=-10.00 "
            "trend=均衡");
  ASSERT_EQ(r.details.size(), 5u);
  // Details start from the newest row, so issue 5 comes first.
  EXPECT_EQ(r.details[0], "issue=5 code=DX1 amount=10.00 pl=10.00 env=real src=real");

  // No rows gives a fixed message, records=0 and no details.
  auto empty = summarizeReview({});
  EXPECT_EQ(empty.analysis, "无已结算记录。");
  EXPECT_EQ(empty.summary, "records=0");
  EXPECT_TRUE(empty.details.empty());
}

// The clause for the last eighty rows appears only past 160 rows, and the details list stops at
// 120 entries.
TEST(ReviewFigures, LongRecordsAddTheLastEightyAndCapTheDetails) {
  std::vector<ReviewRow> rows;
  // Rows 0..80 lose 1.00 and rows 81..160 win 2.00. The last 80 rows make 80 × 2.00 = 160.00, and
  // the 80 before them are all losses, making -80.00.
  for (int i = 0; i < 161; ++i) rows.push_back(row(i + 1, 1000 + i, i < 81 ? -100 : 200));
  auto r = summarizeReview(rows);
  EXPECT_NE(r.analysis.find(" | 近80笔净盈亏=160.00 其前80笔净盈亏=-80.00"), std::string::npos) << r.analysis;
  EXPECT_EQ(r.details.size(), 120u);
  // The newest row is issue 1000 + 160 = 1160, so it heads the capped list.
  EXPECT_EQ(r.details.front().substr(0, 10), "issue=1160");
  rows.pop_back();
  // With exactly 160 rows the last-eighty clause is gone.
  EXPECT_EQ(summarizeReview(rows).analysis.find("近80笔"), std::string::npos);
}

TEST(ReviewEvaluate, RealOrderRules) {
  struct Case {
    const char *type, *code, *odds, *open;
    Cents amount, pl;
  } cases[] = {
      {"JND282", "LHH_L", "1.98", "3,5,3", 1000, 0},       // a tie refunds dragon
      {"JND282", "DX1", "1.95", "5,5,4", 1000, 600},       // sum 14 on JND282
      {"JND28WEB", "DX1", "1.95", "5,5,4", 1000, 950},     // the web board pays the odds
      {"JND282", "DX1", "", "9,9,9", 1000, 1000},          // blank odds count 2
      {"JND282", "DX1", "1", "9,9,9", 1000, 1000},         // odds of 1 count 2
      {"JND282", "DX2", "1.98", "9,9,9", 1000, -1000},     // a miss
      {"JND282", "DX1", "1.98", "not a draw", 1000, 0},    // unreadable balls
  };
  // The result is the P/L in cents. A push returns the stake, so it counts 0. A miss loses the
  // stake. Blank or unit odds are read as 2, and an unreadable draw gives 0.
  for (const auto& c : cases) {
    EXPECT_EQ(evaluateRealOrder(c.type, c.code, c.amount, c.odds, c.open), c.pl) << c.type << " " << c.code << " " << c.open;
  }
}

// Each test gets a fresh repository database, with exec and q for raw SQL.
class ReviewDBTest : public vo28::testing::RepoTest {};

TEST_F(ReviewDBTest, ReadsSettledSimRecordsAndDrawnRealOrdersOfTheLotteryType) {
  // Issue 102 has only a blank draw result, so orders on it cannot be settled.
  exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES "
       "(7, 'JND282', 'd', '100', 't', '3,5,3'), (7, 'JND282', 'd', '101', 't', '9,9,9'), "
       "(7, 'JND282', 'd', '102', 't', ' ')");
  // Only the first two orders should count. The others are excluded by sim env, a blank or missing
  // draw, another lottery type or another account.
  exec("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds, bet_env) VALUES "
       "(7, 'JND282', '100', 'lhh_l', '10', '1.98', 'real'),"   // push
       "(7, 'JND282', '0101', 'DX1', '10', '1.98', ''),"        // issue as integer, blank env is real
       "(7, 'JND282', '101', 'DX1', '10', '1.98', 'sim'),"      // simulated order rows are not real
       "(7, 'JND282', '102', 'DX1', '10', '1.98', 'real'),"     // blank draw result
       "(7, 'JND282', '103', 'DX1', '10', '1.98', 'real'),"     // no draw
       "(7, 'JND28WEB', '101', 'DX1', '10', '1.98', 'real'),"   // other lottery type
       "(8, 'JND282', '101', 'DX1', '10', '1.98', 'real')");    // other account
  // The second record has an empty hit status, so it is still pending and left out.
  exec("INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, key_code, amount, odds, bet_mode, "
       "hit_status, profit) VALUES (7, 'u', 'JND282', '100', 'DS3', '5', '1.98', 'AI预测(AI-Only)', '中', '4.90'),"
       "(7, 'u', 'JND282', '104', 'DS3', '5', '1.98', '', '', '0')");  // pending
  // The lottery type is trimmed before matching. The three counted rows are the push (0), DX1 on
  // 9,9,9 at 1.98 (+9.80) and the sim hit (+4.90): 14.70 net on a 25.00 turnover.
  auto r = aiLoadBetReviewForMoney(ctx_, db_.get(), 7, " JND282 ");
  EXPECT_EQ(r.summary.rfind("records=3 net_pl=14.70 turnover=25.00 ", 0), 0u) << r.summary;
  ASSERT_EQ(r.details.size(), 3u);
  // Issue 0101 matches draw 101 as a number but keeps its own text. It sorts as the newest issue.
  EXPECT_EQ(r.details[0], "issue=0101 code=DX1 amount=10.00 pl=9.80 env=real src=real");
  // Issue 100: the simulated record and the real order ordered by their ids (1 and 1) then code.
  EXPECT_EQ(r.details[1], "issue=100 code=LHH_L amount=10.00 pl=0.00 env=real src=real");
  EXPECT_EQ(r.details[2], "issue=100 code=DS3 amount=5.00 pl=4.90 env=sim src=AI预测(AI-Only)");
  // Without a database the review is empty rather than an error.
  EXPECT_EQ(aiLoadBetReviewForMoney(ctx_, nullptr, 7, "JND282").summary, "");
}

// Thirty settled losses on issues 200..229 are stored, but only a window of ten is asked for.
TEST_F(ReviewDBTest, ReadsOnlyTheNewestRowsOfTheWindowThroughTheIndex) {
  for (int i = 0; i < 30; ++i) {
    exec("INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, amount, hit_status, profit) VALUES "
         "(7, 'JND282', '" + std::to_string(200 + i) + "', 'DX1', '1', '挂', '-1')");
  }
  auto r = aiLoadBetReviewForMoney(ctx_, db_.get(), 7, "JND282", 10);
  EXPECT_EQ(r.summary.substr(0, 10), "records=10");
  // The window holds the ten newest rows, 220..229, and the last detail is the oldest of them.
  EXPECT_EQ(r.details.back().substr(0, 9), "issue=220");
  auto plan = q("EXPLAIN QUERY PLAN SELECT id FROM sim_bet_records WHERE account_id = 7 AND lottery_type = 'JND282' "
                "AND TRIM(hit_status) <> '' ORDER BY id DESC LIMIT 10");
  EXPECT_NE(plan.find("idx_sim_bet_records_review"), std::string::npos) << plan;
  // No temporary B-tree means the index itself gives the id DESC order, with no sort step.
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  auto plan2 = q("EXPLAIN QUERY PLAN SELECT id FROM ai_auto_bet_orders o WHERE o.account_id = 7 AND o.lottery_type = "
                 "'JND282' ORDER BY o.id DESC LIMIT 10");
  EXPECT_NE(plan2.find("idx_ai_auto_bet_orders_review"), std::string::npos) << plan2;
}

class SettingsTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    repo_ = std::make_unique<repo::AppSettingRepository>(*db_);
  }
  // Set returns an error value, so false means the write went through.
  void set(const std::string& k, const std::string& v) { ASSERT_FALSE(repo_->Set(ctx_, k, v)); }
  std::unique_ptr<repo::AppSettingRepository> repo_;
};

TEST_F(SettingsTest, KeysAndDefaults) {
  // An id of 0 or below gives the bare key, and a positive id is appended with an underscore.
  EXPECT_EQ(aiSettingKey(kPlanKey, 0), "ai_random_plan_config");
  EXPECT_EQ(aiSettingKey(kPickCountKey, -1), "ai_single13_pick_count");
  EXPECT_EQ(aiSettingKey(kValueKey, 12), "ai_value_bet_config_12");
  Settings s(repo_.get());
  auto def = s.loadAIRandomPlanConfig(ctx_, 3);
  // With nothing stored, the defaults have 39 main codes and 45 single codes with both planes on.
  EXPECT_EQ(def.MainPool.size(), 39u);
  EXPECT_EQ(def.SinglePool.size(), 45u);
  EXPECT_TRUE(def.UseMain && def.UseSingle13);
  set("ai_random_plan_config_3", " {} ");
  // An empty JSON object loads as the default plan, not as an empty one.
  EXPECT_EQ(s.loadAIRandomPlanConfig(ctx_, 3), def);
  EXPECT_TRUE(s.loadAIValueBetConfigMap(ctx_, 3).empty());
  // Play mode defaults to both planes on, and the pick count defaults to 5.
  EXPECT_EQ(s.loadAIPlayModeConfig(ctx_, 3), std::make_pair(true, true));
  EXPECT_EQ(s.loadAISingle13PickCount(ctx_, 3), 5);
  // A null repository still answers with defaults, but saving reports an error.
  Settings none(nullptr);
  EXPECT_EQ(none.loadAISingle13PickCount(ctx_, 3), 5);
  EXPECT_FALSE(none.saveAIRandomPlanConfig(ctx_, 3, def));
}

TEST_F(SettingsTest, SavedPlanReadsBackWithPoolSwitches) {
  Settings s(repo_.get());
  auto plan = defaultAIRandomPlanConfig();
  plan.UseMain = false;
  // Ball numbers come back sorted with duplicates removed.
  plan.SingleBalls = {3, 3, 1};
  plan.AmountStep = -5;
  ASSERT_FALSE(s.saveAIRandomPlanConfig(ctx_, 4, plan));
  EXPECT_EQ(q("SELECT COUNT(*) FROM app_settings WHERE key = 'ai_random_plan_config_4'"), "1");
  auto back = s.loadAIRandomPlanConfig(ctx_, 4);
  // The saved UseMain=false is overridden on load because the default main pool is not empty.
  EXPECT_TRUE(back.UseMain) << "a non-empty main pool switches the plane on";
  EXPECT_EQ(back.SingleBalls, (std::vector<long long>{1, 3}));
  // A negative amount step is kept as saved.
  EXPECT_EQ(back.AmountStep, -5);
}

TEST(SettingsParse, PlayModePickCountAndValueLimits) {
  // Switching both planes off brings the main plane back, so at least one stays enabled.
  EXPECT_EQ(parsePlayMode(R"({"enable_main":false,"enable_single13":false})"), std::make_pair(true, false));
  EXPECT_EQ(parsePlayMode(R"({"enable_single13":false})"), std::make_pair(true, false));
  EXPECT_EQ(parsePlayMode(R"({"enable_main":false})"), std::make_pair(false, true));
  EXPECT_EQ(parsePlayMode("not json"), std::make_pair(true, true));
  // The pick count is trimmed and held in 1..10. Text that does not parse, including an empty
  // string, gives 5.
  EXPECT_EQ(parsePickCount("0"), 1);
  EXPECT_EQ(parsePickCount("12"), 10);
  EXPECT_EQ(parsePickCount("abc"), 5);
  EXPECT_EQ(parsePickCount(" 7 "), 7);
  EXPECT_EQ(parsePickCount(""), 5);
  auto m = parseValueLimits(R"({"DX1":{"enabled":true,"min":"20","max":"50"},"ZH7":{"enabled":false}})");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m["DX1"].Enabled);
  EXPECT_EQ(m["DX1"].Min, "20");
  EXPECT_FALSE(m["ZH7"].Enabled);
  // A numeric min makes the whole map empty, not just that entry.
  EXPECT_TRUE(parseValueLimits(R"({"DX1":{"enabled":true,"min":5}})").empty()) << "a number is no limit text";
  EXPECT_TRUE(parseValueLimits("[1,2]").empty());
}

TEST(SettingsCodes, ValueCodeTable) {
  const auto& defs = aiValueCodeDefs();
  // The table has 43 entries: thirteen general codes ending at LHH_HE, then ten digit codes for
  // each of the three balls.
  ASSERT_EQ(defs.size(), 43u);
  EXPECT_EQ(defs[0].Code, "DX1");
  EXPECT_EQ(defs[12].Code, "LHH_HE");
  EXPECT_EQ(defs[13].Category, "百位");
  EXPECT_EQ(defs[13].Code, "B1QH0");
  EXPECT_EQ(defs[42].Category, "个位");
  EXPECT_EQ(defs[42].Code, "B3QH9");
  // Lookup trims and ignores case. A code outside the table gives null.
  EXPECT_EQ(aiValueCodeDefOf(" b2qh5 ")->Category, "十位");
  EXPECT_EQ(aiValueCodeDefOf("HZ3"), nullptr);
}

}  // namespace
}  // namespace vo28::ai
