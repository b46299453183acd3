// The bet-records page's data: grouping by issue, hits and profit of real and simulated
// orders, the statistics lines and the display rules.
#include "records/bet_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "records/recent_issues.h"
#include "records_testing.h"

namespace vo28::records {
namespace {

class BetRecordsTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    loader_ = std::make_unique<BetRecordsLoader>(db_.get(), accounts_.get(), settings_.get());
  }
  const simRecordRow* rowOf(const BetRecordsPage& p, const std::string& issue) {
    for (const auto& r : p.rows) {
      if (r.Issue == issue) return &r;
    }
    ADD_FAILURE() << "no row " << issue;
    return nullptr;
  }
  std::unique_ptr<BetRecordsLoader> loader_;
};

TEST(BetRecordRules, DisplayForms) {
  EXPECT_EQ(formatBetAmountText(*ParseCents("9.996")), "10");
  EXPECT_EQ(formatBetAmountText(1001), "10.01");
  EXPECT_EQ(formatSignedProfit("-0.00000001"), "0.00");
  EXPECT_EQ(formatSignedProfit(" n/a "), "n/a");
  EXPECT_EQ(formatSignedProfit("-12.5"), "-12.50");
  EXPECT_EQ(simCodePositionContent("b2qh7"), (std::pair<std::string, std::string>{"2", "7"}));
  EXPECT_EQ(simCodePositionContent("B1LM_DA"), (std::pair<std::string, std::string>{"1", "大"}));
  EXPECT_EQ(simCodePositionContent("DX1"), (std::pair<std::string, std::string>{"总和", "大"}));
  EXPECT_EQ(simCodePositionContent(""), (std::pair<std::string, std::string>{"-", ""}));
  EXPECT_EQ(simPlayAndContent("JDX5").first, "特殊");
  EXPECT_EQ(simPlayAndContent("LHH_HE").first, "龙虎合");
  EXPECT_EQ(simPlayAndContent("SB1").first, "-");
  EXPECT_EQ(kindForKeyCode("HZ5"), "");
  EXPECT_EQ(kindForKeyCode("sb2"), "双面");
  EXPECT_EQ(kindForKeyCode("ZH9"), "组合");
  EXPECT_EQ(kindForKeyCode("LHH_L"), "单球1-3");
  EXPECT_EQ(realSourceLabel(" TG_Follow "), "TG");
  EXPECT_EQ(realSourceLabel(""), "自动");
  EXPECT_EQ(realSourceLabel("custom"), "custom");
  EXPECT_TRUE(issueKeyGreater("1000", "999"));
  EXPECT_TRUE(issueKeyGreater("B2", "A9"));
  // Stored UTC times are shown in the machine's zone.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "CST-8", 1);
  tzset();
  EXPECT_EQ(formatBetTime("2024-03-07 06:05:09"), "03-07 14:05:09");
  EXPECT_EQ(formatBetTime("2024-03-07T06:05:09Z"), "03-07 14:05:09");
  EXPECT_EQ(formatBetTime("2024-03-07T06:05:09"), "03-07 14:05:09");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(formatBetTime(""), "-");
  EXPECT_EQ(formatBetTime("short"), "short");
  EXPECT_EQ(formatBetTime("2024/03/07 06:05:09 later"), "03/07 06:05:09");
  // A date no Time holds is shown as written, never a wrapped instant.
  EXPECT_EQ(formatBetTime("0026-01-01 08:00:00"), "01-01 08:00:00");
  EXPECT_EQ(formatBetTime("9999-12-31 23:59:59"), "12-31 23:59:59");
}

TEST_F(BetRecordsTest, IssuesGroupRealAndSimulatedOrdersWithTheirOutcomes) {
  const auto id = addAccount("real");
  // Issue 1000: three simulated records, two settled.
  simRecord(id, "1000", "DX1", "10", "中", "9.80", "2026-12-13 01:00:00");
  simRecord(id, "1000", "DX2", "10", "挂", "-10.00", "2026-12-13 01:00:01");
  simRecord(id, "1000", "B2QH7", "5", "", "0", "2026-12-13 01:00:02");
  // Issue 999: a follow record of b and a, plus a real order.
  simRecord(id, "999", "ZH7", "20", "中", "60.00", "2026-12-13 00:00:00", "JND282", "TG投注", "4", "follow", "b, a");
  order(id, "999", "DX1", "10", "1.98", "2026-12-13 00:00:05");
  draw(id, "999", "9,9,2");  // sum 20: DX1 wins at 1.98
  // Issue 998: a real dragon bet refunded on 7,2,7 and a real DX1 with blank odds (odds 2).
  draw(id, "998", "7,2,7");
  order(id, "998", "LHH_H", "10", "", "2026-12-12 23:00:00");
  order(id, "998", "DX1", "10", "", "2026-12-12 23:00:01");

  auto p = loader_->load(ctx_, id, "random_bet", "JND282", "加拿大2.0");
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.rows.size(), 3u);
  EXPECT_EQ(p.rows[0].Issue, "1000");
  EXPECT_EQ(p.rows[1].Issue, "999");
  auto* r1000 = rowOf(p, "1000");
  EXPECT_EQ(r1000->State, "部分开奖");
  EXPECT_EQ(r1000->BetOK, "部分中");
  EXPECT_EQ(r1000->Env, "模拟投注");
  EXPECT_EQ(r1000->Source, "随机");
  EXPECT_EQ(r1000->Profit, "-0.20");
  EXPECT_EQ(r1000->Amount, "25");
  EXPECT_EQ(r1000->Content, "2-7=5 总和-小=10 总和-大=10");
  auto* r999 = rowOf(p, "999");
  EXPECT_EQ(r999->Env, "真实+模拟");
  EXPECT_EQ(r999->Profit, "69.80");
  EXPECT_EQ(r999->BetOK, "中");
  EXPECT_EQ(r999->Follow, "跟投");
  EXPECT_EQ(r999->Source, "随机 a,b");  // the newest order (real, 随机) names the source
  auto* r998 = rowOf(p, "998");
  EXPECT_EQ(r998->Env, "真实投注");
  EXPECT_EQ(r998->State, "已开奖");
  EXPECT_EQ(r998->BetOK, "部分中");  // the refund is settled but not a hit
  EXPECT_EQ(r998->Profit, "10.00");
  EXPECT_EQ(p.realRows, 3);

  // All three settled, two hits; then all hits.
  exec("UPDATE sim_bet_records SET hit_status = '挂', profit = '-5.00' WHERE key_code = 'B2QH7'");
  p = loader_->load(ctx_, id, "random_bet", "JND282", "加拿大2.0");
  EXPECT_EQ(rowOf(p, "1000")->State, "已开奖");
  EXPECT_EQ(rowOf(p, "1000")->BetOK, "部分中");
  exec("UPDATE sim_bet_records SET hit_status = '中' WHERE issue = '1000'");
  p = loader_->load(ctx_, id, "random_bet", "JND282", "加拿大2.0");
  EXPECT_EQ(rowOf(p, "1000")->BetOK, "中");

  // The statistics lines: the refunded tiger is not a hit.
  EXPECT_EQ(p.realLine, "真实统计：总注 3 | 命中 2 | 胜率 66.67%  （双面 2/2 组合 0/0 单球 0/1）");
  EXPECT_EQ(p.simLine.substr(0, p.simLine.find("（")), "模拟统计：总注 4 | 命中 4 | 胜率 100.00% | 输赢 54.80  ");
}

// A simulated bet lands in the simulated records and, beside it, in the order log: the page
// shows it once, from the records, never as real.
TEST_F(BetRecordsTest, SimulatedBetsShowOnceAndNeverAsReal) {
  const auto id = addAccount("sim");
  exec("UPDATE accounts SET bet_mode = 'tg_bet' WHERE id = " + std::to_string(id));
  simRecord(id, "500", "DX1", "10", "挂", "-10.00", "2026-12-13 01:00:00", "JND282", "TG投注", "1.98");
  simRecord(id, "500", "DX2", "10", "中", "9.80", "2026-12-13 01:00:00", "JND282", "TG投注", "1.98");
  order(id, "500", "DX1", "10", "1.98", "2026-12-13 01:00:00", "sim");
  order(id, "500", "DX2", "10", "1.98", "2026-12-13 01:00:00", "模拟投注");
  draw(id, "500", "1,2,3");
  auto p = loader_->load(ctx_, id, "tg_bet", "JND282", "加拿大2.0");
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0].Env, "模拟投注");
  EXPECT_EQ(p.rows[0].Source, "TG");
  EXPECT_EQ(p.rows[0].Content, "总和-小=10 总和-大=10");
  EXPECT_EQ(p.rows[0].Amount, "20");
  EXPECT_EQ(p.rows[0].Profit, "-0.20");
  EXPECT_EQ(p.realRows, 0);
  EXPECT_EQ(p.realLine, "真实统计：总注 0 | 命中 0 | 胜率 0.00%  （双面 0/0 组合 0/0 单球 0/0）");

  // Beside a real order of the same issue, the simulated ones still count once.
  order(id, "500", "DX1", "5", "1.98", "2026-12-13 01:00:01");
  p = loader_->load(ctx_, id, "tg_bet", "JND282", "加拿大2.0");
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0].Env, "真实+模拟");
  EXPECT_EQ(p.rows[0].Amount, "25");
  EXPECT_EQ(p.rows[0].Profit, "-5.20");
  EXPECT_EQ(p.realRows, 1);
}

TEST_F(BetRecordsTest, RecentIssuesPageThroughThirtyAtATime) {
  const auto id = addAccount("sim");
  for (int i = 1; i <= 31; ++i) {
    simRecord(id, std::to_string(3000 + i), "DX1", "10", "中", "9.80", "2026-12-13 01:00:00");
  }
  auto p0 = loadRecentIssueRowsWithSource(db_.get(), ctx_, id, "JND282", true, "随机投注", 0);
  ASSERT_EQ(p0.rows.size(), 30u);
  EXPECT_EQ(p0.rows[0].Issue, "3031");
  EXPECT_EQ(recentIssuePageText(p0.rows, 0), "已显示 30 期");
  auto p1 = loadRecentIssueRowsWithSource(db_.get(), ctx_, id, "JND282", true, "随机投注", 1);
  ASSERT_EQ(p1.rows.size(), 1u);
  EXPECT_EQ(p1.rows[0].Issue, "3001");
  EXPECT_EQ(recentIssuePageText(p1.rows, 1), "已显示 31 期");
  EXPECT_EQ(recentIssueLabelText(p1.rows, 1, true), "第 2 页 · 本页 1 期：下注合计 10 · 输赢合计 9.80（模拟）");
}

TEST_F(BetRecordsTest, RecentIssueRowsOfBothSources) {
  const auto sim = addAccount("sim");
  simRecord(sim, "700", "DX1", "10", "中", "9.80", "2026-12-13 01:00:00", "JND282", "随机投注", "1.98");
  simRecord(sim, "700", "LHH_L", "10", "回本", "0.00", "2026-12-13 01:00:01");
  simRecord(sim, "700", "B1QH3", "5", "", "0", "2026-12-13 01:00:02");
  auto s = loadRecentIssueRowsWithSource(db_.get(), ctx_, sim, "JND282", true, "随机投注", 0);
  ASSERT_EQ(s.rows.size(), 1u);
  const auto& r = s.rows[0];
  EXPECT_EQ(r.Hit, "1");
  EXPECT_EQ(r.Miss, "1");  // a refunded simulated record counts as a miss
  EXPECT_EQ(r.Pending, "1");
  EXPECT_EQ(r.HitNote, "部分开奖 中1/挂1");
  EXPECT_EQ(r.Draw, "");
  EXPECT_EQ(r.MainAmt, "20");  // dragon and tiger go to the main column
  EXPECT_EQ(r.Ball1, "5");
  EXPECT_EQ(r.LossAmt, "-0");

  const auto real = addAccount("real");
  draw(real, "800", "3,5,6");
  order(real, "800", "DX1", "10", "0.9", "2026-12-13 01:00:00");  // odds 0.9 → 2
  order(real, "800", "DS4", "10", "1.98", "2026-12-13 01:00:01");
  draw(real, "801", "4,1,4");
  order(real, "801", "LHH_L", "10", "1.98", "2026-12-13 01:01:00");
  auto t = loadRecentIssueRowsWithSource(db_.get(), ctx_, real, "JND282", false, "随机投注", 0);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1].Issue, "800");
  EXPECT_EQ(t.rows[1].Draw, "3+5+6");
  EXPECT_EQ(t.rows[1].Sum, "14");
  EXPECT_EQ(t.rows[1].SizeParity, "大 双");
  EXPECT_EQ(t.rows[1].HitNote, "全中");
  EXPECT_EQ(t.rows[1].Profit, "12.00");  // JND282 pays 0.6 on DX1 and DS4 at 14
  EXPECT_EQ(t.rows[0].HitNote, "全中");  // a real refunded dragon counts as a hit
  EXPECT_EQ(t.rows[0].Profit, "0.00");
}

}  // namespace
}  // namespace vo28::records
