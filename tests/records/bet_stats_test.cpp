// The account bet statistics against a real database: hand-computed figures across the day
// cut and the resets, the site's own day figure, publication and throttle.
#include "records/bet_stats.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "records/sim_to_real.h"
#include "records/stats_window.h"
#include "records_testing.h"

namespace vo28::records {
namespace {

WallTime wallAt(const char* utcText) { return WallTime{} + std::chrono::seconds(parseUTCText(utcText).value()); }

class BetStatsTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    clock_.SetWall(wallAt("2026-12-13 02:00:00"));  // 10:00 Beijing; the window starts 2026-12-12 23:00:00
    switcher_ = std::make_unique<SimToReal>(db_.get(), accounts_.get(), settings_.get(), host_, clock_);
    stats_ =
        std::make_unique<AccountBetStats>(db_.get(), accounts_.get(), settings_.get(), switcher_.get(), host_, clock_);
  }
  std::vector<AccountBetStatsRow> rows() {
    return stats_->computeRows(ctx_, host_.accounts, parseUTCText("2026-12-13 02:00:00").value());
  }
  std::unique_ptr<SimToReal> switcher_;
  std::unique_ptr<AccountBetStats> stats_;
};

// The last issue's figures come from the latest drawn (settled) issue whatever order its rows
// were stored in among the older ones.
TEST_F(BetStatsTest, TheLastIssueIsTheLatestDrawnWhateverTheRowOrder) {
  const auto real = addAccount("real");
  const auto sim = addAccount("sim", "running");
  host_.accounts = {{real, "real01", "随机投注", "JND282"}, {sim, "sim01", "随机投注", "JND282"}};
  draw(real, "100", "5,4,5");
  draw(real, "101", "1,2,3");
  order(real, "101", "DX2", "50", "2", "2026-12-13 00:30:00");    // +50
  order(real, "100", "DX1", "100", "1.98", "2026-12-12 23:30:00");  // +60, the issue before
  order(real, "101", "DX1", "30", "1.98", "2026-12-13 00:31:00");  // -30
  order(real, "101", "DX2", "20", "2", "2026-12-13 00:32:00");     // +20
  draw(sim, "200", "1,2,3");
  draw(sim, "201", "1,2,3");
  simRecord(sim, "201", "DX2", "10", "中", "10.00", "2026-12-13 00:10:00");
  simRecord(sim, "200", "DX2", "40", "中", "40.00", "2026-12-12 23:10:00");
  simRecord(sim, "201", "DX1", "10", "挂", "-10.00", "2026-12-13 00:11:00");

  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].LastIssuePL, 4000);
  EXPECT_EQ(r[0].RealPL, 10000);
  EXPECT_TRUE(host_.LogHas("数据统计: 上局明细 " + std::to_string(real) +
                           "|JND282 期号=101 注数=3 命中=2 投入=100.00 回报=140.00 净=40.00"));
  EXPECT_TRUE(host_.LogHas("数据统计: 模拟上局 " + std::to_string(sim) +
                           "|JND282 期号=201 注数=2 命中=1 现算净=0.00 profit字段合计=0.00"));
}

TEST_F(BetStatsTest, RealAndSimulatedFiguresInsideTheWindow) {
  const auto real = addAccount("real");
  const auto sim = addAccount("sim", "running");
  host_.accounts = {{real, " real01 ", "随机投注", "JND282"}, {sim, "sim01", "TG投注", "JND282"}};
  // Real: issue 100 DX1 100 @1.98 on a sum of 14 (JND282 pays 0.6): +60; issue 101 DX2 50 with
  // blank odds and no local odds (odds 2) on a sum of 6: +50; issue 102 undrawn: the stake.
  draw(real, "100", "5,4,5");
  draw(real, "0101", "1,2,3");
  order(real, "100", "DX1", "100", "1.98", "2026-12-12 23:30:00");
  order(real, "101", "dx2", "50", "", "2026-12-13 00:30:00");
  order(real, "102", "DX1", "30", "1.98", "2026-12-13 01:30:00");
  order(real, "102", "DX2", "abc", "1.98", "2026-12-13 01:31:00");  // unreadable: counts 0
  order(real, "99", "DX1", "1000", "1.98", "2026-12-12 22:59:59");  // before the cut
  draw(real, "99", "9,9,9");
  order(real, "102", "DX1", "500", "1.98", "2026-12-13 01:30:00", "模拟");  // simulated order log row
  // Simulated: issue 200 settled (one hit at 1.98, one loss), issue 201 pending, one before.
  draw(sim, "200", "9,9,1");
  simRecord(sim, "200", "DX1", "10", "中", "9.80", "2026-12-12 23:10:00", "JND282", "TG投注", "1.98");
  simRecord(sim, "200", "DX2", "10", "挂", "-10.00", "2026-12-12 23:10:00");
  simRecord(sim, "201", "DX1", "20", "", "0", "2026-12-13 00:10:00");
  simRecord(sim, "150", "DX1", "100", "挂", "-100.00", "2026-12-12 20:00:00");

  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Username, "real01");
  EXPECT_EQ(r[0].BetMode, "随机投注");
  EXPECT_EQ(r[0].RealTurn, 18000);
  EXPECT_EQ(r[0].RealPL, 11000);
  EXPECT_EQ(r[0].CurrentBet, 3000);
  EXPECT_EQ(r[0].LastIssuePL, 5000);
  EXPECT_EQ(r[0].SimTurn, 0);
  EXPECT_EQ(r[1].SimTurn, 4000);
  EXPECT_EQ(r[1].SimPL, -20);
  EXPECT_EQ(r[1].CurrentBet, 2000);
  EXPECT_EQ(r[1].LastIssuePL, -20);
  EXPECT_EQ(r[1].RealTurn, 0);
  EXPECT_TRUE(host_.LogHas("数据统计: 上局明细 " + std::to_string(real) +
                           "|JND282 期号=101 注数=1 命中=1 投入=50.00 回报=100.00 净=50.00"));
  EXPECT_TRUE(
      host_.LogHas("数据统计: 真实窗口=2026-12-12 23:00:00 注=5/680.00 · 模拟窗口=2026-12-12 23:00:00 注=3/40.00"));

  // A simulated reset moves only the simulated window.
  setting("stats_reset_at_sim", "2026-12-13 00:00:00");
  r = rows();
  EXPECT_EQ(r[1].SimTurn, 2000);
  EXPECT_EQ(r[1].SimPL, 0);
  EXPECT_EQ(r[1].CurrentBet, 2000);
  EXPECT_EQ(r[1].LastIssuePL, 0);
  EXPECT_EQ(r[0].RealPL, 11000);
  // A real reset after the first real order leaves the later ones.
  setting("stats_reset_at_real", "2026-12-13 00:00:00");
  r = rows();
  EXPECT_EQ(r[0].RealTurn, 8000);
  EXPECT_EQ(r[0].RealPL, 5000);
  // Clearing both and moving the cut to 06:00 Beijing (22:00 UTC) takes in issue 99 too.
  setting("stats_reset_at_sim", "");
  setting("stats_reset_at_real", "");
  setting("stats_day_cut", "6:00");
  r = rows();
  EXPECT_EQ(r[0].RealTurn, 118000);
  EXPECT_EQ(r[0].RealPL, 11000 + 98000);
}

// A read that fails names every figure it feeds, each in its own line, and the pass goes on.
TEST_F(BetStatsTest, AFailedReadLogsTheLineOfEveryFigureItFeeds) {
  exec("ALTER TABLE sim_bet_records RENAME TO sim_bet_records_gone");
  exec("ALTER TABLE ai_auto_bet_orders RENAME TO ai_auto_bet_orders_gone");
  rows();
  for (const char* line : {"数据统计: 读取 sim_bet_records 汇总失败: ", "数据统计: 读取模拟本局下注失败: ",
                           "数据统计: 读取模拟上局输赢失败: ", "数据统计: 读取 ai_auto_bet_orders 流水失败: ",
                           "数据统计: 读取本局下注失败: "}) {
    EXPECT_EQ(host_.LogCount(line), 1) << line;
  }
}

TEST_F(BetStatsTest, SiteDayFigureReplacesTheLocalRealProfitWhileFresh) {
  const auto id = addAccount("real");
  host_.accounts = {{id, "real01", "随机投注", "JND282"}};
  draw(id, "100", "9,9,1");
  order(id, "100", "DX1", "10", "2", "2026-12-13 01:00:00");  // local +10
  // 23 hours ago in Beijing time: 2026-12-13 10:00 Beijing now.
  exec(
      "UPDATE accounts SET query_result = '{\"Data\":{\"Result\":\"123.45\",\"UnResult\":5}}', "
      "query_at = '2026-12-12 11:00:00' WHERE id = " +
      std::to_string(id));
  EXPECT_EQ(rows()[0].RealPL, 12345);
  EXPECT_EQ(host_.LogCount("数据统计: id=" + std::to_string(id)), 1);
  rows();
  EXPECT_EQ(host_.LogCount("数据统计: id=" + std::to_string(id)), 1);  // once in 5 minutes
  exec("UPDATE accounts SET query_at = '2026-12-12 09:00:00' WHERE id = " + std::to_string(id));
  EXPECT_EQ(rows()[0].RealPL, 1000);
  exec("UPDATE accounts SET query_at = '' WHERE id = " + std::to_string(id));
  EXPECT_EQ(rows()[0].RealPL, 12345);
  exec("UPDATE accounts SET query_result = '{\"Result\":\"x\"}' WHERE id = " + std::to_string(id));
  EXPECT_EQ(rows()[0].RealPL, 1000);
}

TEST_F(BetStatsTest, PassesPublishOnChangeAndAreThrottled) {
  const auto id = addAccount("real");
  host_.accounts = {{id, "real01", "随机投注", "JND282"}};
  order(id, "100", "DX1", "10", "2", "2026-12-13 01:00:00");
  stats_->refreshAccountBetStats();
  EXPECT_EQ(host_.published.size(), 1u);
  clock_.Advance(std::chrono::milliseconds(500));
  stats_->refreshAccountBetStats();  // dropped: less than 1.2 s since the last start
  EXPECT_EQ(host_.tasks.load(), 1);
  clock_.Advance(std::chrono::milliseconds(800));
  stats_->refreshAccountBetStats();  // unchanged figures: not published again
  EXPECT_EQ(host_.tasks.load(), 2);
  EXPECT_EQ(host_.published.size(), 1u);
  order(id, "101", "DX1", "5", "2", "2026-12-13 01:10:00");
  clock_.Advance(std::chrono::seconds(2));
  stats_->refreshAccountBetStats();
  ASSERT_EQ(host_.published.size(), 2u);
  EXPECT_EQ(host_.published.back()[0].RealTurn, 1500);
  // An emptied account list empties the table and forgets the signature.
  host_.accounts.clear();
  clock_.Advance(std::chrono::seconds(2));
  stats_->refreshAccountBetStats();
  ASSERT_EQ(host_.published.size(), 3u);
  EXPECT_TRUE(host_.published.back().empty());
  EXPECT_EQ(host_.controlSyncs.load(), 1);  // at most every 30 s
}

TEST_F(BetStatsTest, SimulatedAccountsGoToTheSwitchWithTheirSimulatedProfit) {
  const auto sim = addAccount("sim", "running");
  host_.accounts = {{sim, "sim01", "随机投注", "JND282"}};
  simRecord(sim, "200", "DX2", "150", "挂", "-150.00", "2026-12-13 00:10:00");
  setting("sim_to_real_amount", "100");
  setting("sim_to_real_auto", "1");
  rows();
  EXPECT_EQ(host_.started, std::vector<std::int64_t>{sim});
  EXPECT_EQ(q("SELECT bet_env FROM accounts WHERE id = " + std::to_string(sim)), "real");
}

TEST(BetStatsRules, SignatureAndLotteryKey) {
  EXPECT_EQ(normStatsLottery(" jnd28web "), "JND28WEB");
  EXPECT_EQ(normStatsLottery(""), "JND282");
  std::vector<AccountBetStatsRow> a{{"u", "m", 1, 2, 3, 4, 5, 6}}, b = a;
  EXPECT_EQ(statsRowsSignature(a), statsRowsSignature(b));
  b[0].LastIssuePL = 7;
  EXPECT_NE(statsRowsSignature(a), statsRowsSignature(b));
}

// The stored quota answer is read by the same walker as the site's answer: nested past the
// limit of every JSON reader it is no figure at all.
TEST(SiteDayFigure, StoredAnswerNestedTooDeepIsNoFigure) {
  auto account = [](int levels) {
    model::Account a;
    a.QueryResult = R"({"Result":"12.5","x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
    return a;
  };
  const auto now = parseUTCText("2026-12-13 02:00:00").value();
  auto fine = siteDayProfitOf(now, account(kMaxJSONDepth - 1));
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->Result, 1250);
  EXPECT_FALSE(siteDayProfitOf(now, account(kMaxJSONDepth)).has_value());
}

}  // namespace
}  // namespace vo28::records
