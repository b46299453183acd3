// The home order tables' loader on a real SQLite file: which orders show above and below,
// the outcome of each previous-issue order, and the pure rules.
#include <gtest/gtest.h>

#include <set>

#include "records/home_orders.h"
#include "repo/repo_testing.h"

using namespace vo28;
using namespace vo28::records::homeorders;

namespace {

class HomeOrdersTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    loader_ = std::make_unique<Loader>(db_.get(), SystemTime(), [this](std::string l) {
      std::lock_guard lk(mu_);
      logs_.push_back(std::move(l));
    });
    exec("INSERT INTO accounts (id, username, password, url, bet_mode) VALUES (1, 'alice', 'x', 'u', 'random_bet')");
    exec("INSERT INTO accounts (id, username, password, url, bet_mode) VALUES (2, '', 'x', 'u', 'tg_bet')");
  }
  void order(int account, const std::string& issue, const std::string& code, const std::string& amount,
             const std::string& extra = "", const std::string& type = "JND282", const std::string& odds = "1.98") {
    exec("INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds" +
         std::string(extra.empty() ? "" : ", bet_env, voided, created_at") + ") VALUES (" + std::to_string(account) + ", '" +
         type + "', '" + issue + "', '" + code + "', '" + amount + "', '" + odds + "'" + (extra.empty() ? "" : ", " + extra) +
         ")");
  }
  void sim(int account, const std::string& issue, const std::string& code, const std::string& profit,
           const std::string& hit, const std::string& mode = "随机投注") {
    exec("INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, amount, odds, profit, "
         "hit_status) VALUES (" + std::to_string(account) + ", 'simmer', 'JND282', '" + issue + "', '" + mode + "', '" + code +
         "', '10', '1.98', '" + profit + "', '" + hit + "')");
  }
  void draw(int account, const std::string& issue, const std::string& result, const std::string& type = "JND282") {
    exec("INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES (" +
         std::to_string(account) + ", '" + type + "', '2026-12-14', '" + issue + "', '2026-12-14 10:00:00', '" + result + "')");
  }
  LoadOutput load(const std::string& last, const std::string& settingsType = "JND282") {
    LoadInput in;
    in.LastInstallIssue = last;
    in.AccountRows = 2;
    in.SelectedAccount = 1;
    in.SettingsLotteryType = settingsType;
    return loader_->loadCurrentIssueOrdersData(ctx_, in);
  }
  int logged(std::string_view part) {
    std::lock_guard lk(mu_);
    int n = 0;
    for (auto& l : logs_) n += l.find(part) != std::string::npos;
    return n;
  }

  std::unique_ptr<Loader> loader_;
  std::mutex mu_;
  std::vector<std::string> logs_;
};

std::vector<std::string> issues(const std::vector<CurrentIssueOrderRow>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.push_back(r.Issue);
  return out;
}

}  // namespace

TEST(HomeOrdersRules, PureRules) {
  EXPECT_EQ(previousIssueString("0"), "");
  EXPECT_EQ(previousIssueString("abc"), "");
  EXPECT_EQ(previousIssueString(" 001000 "), "999");
  struct {
    const char* in;
    const char* out;
  } envs[] = {{"REAL", "真实"}, {"真实投注", "真实"}, {" sim ", "模拟"}, {"模拟投注", "模拟"}, {" other ", "other"}};
  for (auto& e : envs) EXPECT_EQ(displayBetEnv(e.in), e.out) << e.in;
  EXPECT_EQ(formatSignedProfit("12.5"), "12.50");
  EXPECT_EQ(formatSignedProfit("-0.0000000001"), "0.00");
  EXPECT_EQ(formatSignedProfit(" x "), "x");
  EXPECT_EQ(simPlayAndContent("b2qh7"), (std::pair<std::string, std::string>{"十位", "7"}));
  EXPECT_EQ(simPlayAndContent("HZ15").second, "和值14");
  EXPECT_EQ(orderSourceLabel(" MEMBER_592_ONE "), "592会员1托1");
  EXPECT_EQ(orderSourceLabel(""), "自动");
  EXPECT_EQ(simSourceLabel("ai跟单"), "AI预测");
  EXPECT_EQ(simSourceLabel(""), "SIM");

  std::vector<CurrentIssueOrderRow> rows(4);
  rows[0].Issue = "998";
  rows[1].Issue = "0997";
  rows[2].Issue = "x";
  rows[3].Issue = "1001";
  EXPECT_EQ(latestIssueFromCurrentRows(rows), "1001");
  dropStaleUnsettledOrders(rows, "1000", "");
  EXPECT_EQ(issues(rows), (std::vector<std::string>{"998", "x", "1001"}));

  std::vector<PreviousIssueOrderRow> lower;
  const auto a = currentIssueSig(rows, lower, std::nullopt);
  EXPECT_EQ(a, currentIssueSig(rows, lower, std::nullopt));
  EXPECT_NE(a, currentIssueSig(rows, lower, std::vector<DrawSig>{}));
  rows[0].CreatedAt = "changed";  // not part of the signature
  EXPECT_EQ(a, currentIssueSig(rows, lower, std::nullopt));
  rows[0].Amount = "5";
  EXPECT_NE(a, currentIssueSig(rows, lower, std::nullopt));
}

TEST_F(HomeOrdersTest, UpperTableKeepsTheOpenOrdersAroundTheCurrentIssue) {
  order(1, "997", "DX1", "10");            // no draw, more than two issues behind: dropped
  order(1, "998", "DX2", "10");            // no draw: stays
  order(1, "999", "DS3", "10");            // drawn: settled, not shown
  draw(1, "999", "1,2,3");
  order(2, "1000", "ZH7", "20");           // the current issue shows even with a result
  draw(2, "1000", "4,5,6");
  order(1, "1000", "DX1", "30", "'sim', 0, datetime('now')");      // simulated order-log row: never
  order(1, "1000", "DX1", "40", "'real', 1, datetime('now')");     // voided: never
  order(1, "1000", "DX1", "50", "'real', 0, datetime('now', '-4 days')");  // older than 3 days
  sim(1, "0999", "B1QH3", "12.5", "中");    // settled simulated record: not shown
  sim(1, "999", "LHH_L", "0", "");           // unsettled: shown
  auto out = load("1000");
  ASSERT_TRUE(out.Loaded);
  EXPECT_EQ(out.Base, "1000");
  ASSERT_EQ(out.Upper.size(), 3u);
  // Newest id first across both tables (the record's id 2 ties with the order of 998).
  EXPECT_EQ(issues(out.Upper), (std::vector<std::string>{"1000", "998", "999"}));
  EXPECT_EQ(out.Upper[0].Username, "2");  // blank user name: the id
  EXPECT_EQ(out.Upper[0].Source, "TG");
  EXPECT_EQ(out.Upper[0].BetItem, "大单");
  EXPECT_EQ(out.Upper[0].BetEnv, "real");
  EXPECT_EQ(out.Upper[1].Source, "随机");
  EXPECT_EQ(out.Upper[2].Source, "随机");
  EXPECT_EQ(out.Upper[2].BetEnv, "sim");
  EXPECT_EQ(out.Upper[2].Play, "龙虎合");
  EXPECT_EQ(out.Upper[2].Username, "simmer");

  // Without an issue from the window the base is the greatest stored issue, as a number.
  order(1, "00001001", "DX1", "10");
  EXPECT_EQ(load("").Base, "1001");
  // No account rows: nothing is loaded.
  LoadInput none;
  EXPECT_FALSE(loader_->loadCurrentIssueOrdersData(ctx_, none).Loaded);
}

TEST_F(HomeOrdersTest, WithoutANumericBaseTheLastThreeHoursStay) {
  order(1, "A-1", "DX1", "10", "'real', 0, datetime('now', '-2 hours')");
  order(1, "A-2", "DX2", "10", "'real', 0, datetime('now', '-4 hours')");
  auto out = load("第A期");
  EXPECT_EQ(issues(out.Upper), (std::vector<std::string>{"A-1"}));
}

TEST_F(HomeOrdersTest, FallbackShowsTheLastFiveMinutes) {
  order(1, "500", "DX1", "10");  // drawn long ago
  draw(1, "500", "1,1,1");
  auto out = load("2000");
  EXPECT_EQ(issues(out.Upper), (std::vector<std::string>{"500"}));
  EXPECT_EQ(logged("已用「最近 5 分钟注单」兜底显示 1 笔（基准期号=\"2000\"，本期已有开奖记录=0）"), 1);
  load("2000");
  EXPECT_EQ(logged("兜底显示"), 1);  // at most once in 30 s
}

TEST_F(HomeOrdersTest, LowerTableSettlesThePreviousIssue) {
  order(1, "999", "DX1", "100");
  draw(1, "999", "4,5,5");
  order(2, "0999", "LHH_L", "50", "", "JND28WEB");  // on 9, 9, 9: first and third equal
  order(1, "999", "BZ4", "10");
  order(2, "999", "DX1", "10", "", "JND28WEB", "");  // odds blank count as 2
  draw(2, "999", "9,9,9", "JND28WEB");
  order(1, "998", "DX1", "10");  // another issue: never read
  sim(1, "999", "B1QH3", "12.5", "中");
  sim(2, "999", "DX2", "0", "");
  auto out = load("1000");
  ASSERT_EQ(out.Lower.size(), 6u);
  // Ids tie across the two tables, so the rows are compared as a set.
  std::multiset<std::string> got, want = {"小 0.00 待开奖", "3 12.50 中", "大 10.00 中", "豹子 -10.00 挂", "龙 0.00 回本",
                                         "大 60.00 中"};
  for (const auto& r : out.Lower) got.insert(r.BetItem + " " + r.Profit + " " + r.HitStatus);
  EXPECT_EQ(got, want);
  EXPECT_EQ(out.Lower[0].BetItem + out.Lower[0].Profit, "大10.00");  // the newest order-log row first
  exec("DELETE FROM lottery_draws");
  auto none = load("1000");
  for (const auto& r : none.Lower) {
    if (r.BetItem != "豹子") continue;
    EXPECT_EQ(r.Profit, "待结算");  // a real order without its draw
    EXPECT_EQ(r.HitStatus, "待开奖");
  }

  // A blank lottery type follows the online-bet page's: JND282 pays 0.6 at the sum 14.
  exec("DELETE FROM ai_auto_bet_orders; DELETE FROM sim_bet_records");
  order(1, "999", "DX1", "100", "", "");
  draw(1, "999", "2,5,7", "");
  EXPECT_EQ(load("1000", "JND282").Lower.at(0).Profit, "60.00");
  EXPECT_EQ(load("1000", "JND28WEB").Lower.at(0).Profit, "98.00");
  EXPECT_TRUE(load("0").Lower.empty());
}
