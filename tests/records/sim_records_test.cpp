#include "records/sim_records.h"

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "repo/lottery_draw.h"
#include "repo/repo_testing.h"

namespace vo28::records {
namespace {

class FakeHost : public Host {
 public:
  void logf(std::string_view line) override {
    std::lock_guard lk(mu);
    logs.emplace_back(line);
  }
  void requestCurrentIssueRefresh() override { ++refreshes; }
  std::vector<std::string> Logs() {
    std::lock_guard lk(mu);
    return logs;
  }
  std::mutex mu;
  std::vector<std::string> logs;
  std::atomic<int> refreshes{0};
};

class SimRecordsTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    sim_ = std::make_unique<SimRecords>(db_.get(), host_);
  }
  void storeDraws(std::int64_t account, const std::string& type,
                  const std::vector<std::pair<std::string, std::string>>& draws) {
    repo::LotteryDrawRepository repo(*db_);
    std::vector<repo::LotteryDraw> v;
    for (const auto& [issue, result] : draws) v.push_back({issue, "2026-03-10 12:00:00", result, "", 1});
    ASSERT_TRUE(repo.UpsertMany(ctx_, account, type, "2026-03-10", v).ok());
  }
  void save(std::int64_t account, const std::string& type, const std::string& issue,
            std::vector<api::ConfirmBetItem> items, const std::string& label = std::string(kSourceRandomPlan),
            const std::string& mode = "", const std::string& user = "") {
    // Each call is a bet of its own (a part of its own), as the follow top-ups of one issue are.
    auto r = sim_->saveSimBetRecordsMeta(ctx_, {account, type, issue, "", std::to_string(++saves_)}, "member01", label,
                                         mode, user, items);
    ASSERT_FALSE(r.err) << r.err.message();
    ASSERT_TRUE(r.value);
  }
  int saves_ = 0;

  FakeHost host_;
  std::unique_ptr<SimRecords> sim_;
};

TEST_F(SimRecordsTest, SaveWritesOneRowPerCodeWithTheCallTotal) {
  auto e = sim_->saveSimBetRecordsMeta(ctx_, {4, " JND282 ", " 0012345 ", "", ""}, " member01 ", " TG投注 ", " follow ",
                                       " alice ",
                                       {{"10", "DX1", "1.98"}, {" 5.5 ", "dx2 ", " 1.97 "}, {"abc", "DS3", "2"},
                                        {"7", "  ", "2"}});
  ASSERT_FALSE(e.err) << e.err.message();
  ASSERT_TRUE(e.value);
  EXPECT_EQ(q("SELECT account_id, username, lottery_type, issue, bet_mode, key_code, odds, amount, total_amount, "
              "round_no, hit_status, profit, status, follow_mode, source_user, length(created_at), resolved_at "
              "FROM sim_bet_records ORDER BY id"),
            "4| member01 |JND282|0012345|TG投注|DX1|1.98|10|22.50|1||0|模拟投注|follow|alice|19|\n"
            "4| member01 |JND282|0012345|TG投注|DX2|1.97|5.5|22.50|1||0|模拟投注|follow|alice|19|\n"
            "4| member01 |JND282|0012345|TG投注|DS3|2|abc|22.50|1||0|模拟投注|follow|alice|19|");
  EXPECT_EQ(host_.refreshes, 1);

  // Only blank codes: nothing stored, the refresh still asked for; no items: nothing at all.
  ASSERT_FALSE(sim_->saveSimBetRecordsMeta(ctx_, {4, "JND282", "1", "", ""}, "m", "x", "", "", {{"1", " ", "2"}}).err);
  EXPECT_EQ(host_.refreshes, 2);
  ASSERT_FALSE(sim_->saveSimBetRecordsMeta(ctx_, {4, "JND282", "1", "", "b"}, "m", "x", "", "", {}).err);
  EXPECT_EQ(host_.refreshes, 2);
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records"), "3");

  // A failing insert keeps nothing of the call.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON sim_bet_records WHEN NEW.key_code = 'BAD' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_TRUE(sim_->saveSimBetRecordsMeta(ctx_, {4, "JND282", "2", "", ""}, "m", "x", "", "",
                                          {{"1", "DX1", "2"}, {"1", "bad", "2"}})
                  .err);
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records"), "3");
  // ... and no claim: the bet may be recorded again.
  EXPECT_EQ(q("SELECT COUNT(*) FROM bet_send_records WHERE issue = '2'"), "0");
  EXPECT_EQ(host_.refreshes, 2);
}

// One simulated bet per account, lottery type, issue and plane (and top-up part): placings
// that overlap, or a second placing after a restart, record it once. The claim is a send
// record that is placed at once, so the guards of real bets see it too.
TEST_F(SimRecordsTest, OverlappingPlacingsOfOneIssueRecordTheBetOnce) {
  const std::vector<api::ConfirmBetItem> items = {{"10", "DX1", "1.98"}, {"5", "DS3", "1.98"}};
  constexpr int kPlacings = 6;
  std::atomic<int> written{0}, refused{0};
  std::vector<std::thread> placings;
  for (int i = 0; i < kPlacings; ++i) {
    // `i` by value: each placing keeps the issue form it was started with.
    placings.emplace_back([&, i] {
      auto r = sim_->saveSimBetRecordsMeta(ctx_, {4, "JND282", i % 2 ? "03300000" : "3300000", "main", ""}, "m",
                                           std::string(kSourceRandomPlan), "", "", items);
      EXPECT_FALSE(r.err) << r.err.message();
      (r.value ? written : refused)++;
    });
  }
  for (auto& t : placings) t.join();
  EXPECT_EQ(written, 1);
  EXPECT_EQ(refused, kPlacings - 1);
  EXPECT_EQ(q("SELECT group_concat(key_code || ' ' || amount, ', ') FROM sim_bet_records"), "DX1 10, DS3 5");
  EXPECT_EQ(q("SELECT issue, plane, part, state, detail FROM bet_send_records"), "3300000|main||placed|sim");
  EXPECT_EQ(host_.refreshes, 1);

  // Another plane, another top-up part, another issue: bets of their own.
  for (auto [issue, plane, part] : {std::tuple{"3300000", "single13", ""}, std::tuple{"3300000", "main", "t2"},
                                    std::tuple{"3300001", "main", ""}}) {
    auto r = sim_->saveSimBetRecordsMeta(ctx_, {4, "JND282", issue, plane, part}, "m", "x", "", "", items);
    EXPECT_TRUE(r.ok() && r.value) << issue << " " << plane << " " << part;
  }
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records"), "8");
}

TEST_F(SimRecordsTest, SettlesAgainstStoredDraws) {
  storeDraws(4, "JND282", {{"12345", "4,1,4"}, {"12346", "4,5,5"}, {"12347", "1,2"}, {"12348", ""}});
  storeDraws(5, "JND282", {{"12349", "9,9,9"}});
  save(4, "JND282", "0012345", {{"10", "LHH_L", "1.98"}, {"10", "LHH_HE", "9.5"}});
  save(4, "JND282", "12346", {{"10", "DX1", "1.98"}, {"10", "ZH8", "4.2"}, {"7.5", "DX2", "1.98"}});
  save(4, "JND282", "12347", {{"10", "DX1", "1.98"}});  // two numbers only: pending
  save(4, "JND282", "12348", {{"10", "DX1", "1.98"}});  // not drawn yet: pending
  save(4, "JND282", "12349", {{"10", "DX1", "1.98"}});  // drawn for another account only
  save(4, "JND28WEB", "12346", {{"10", "DX1", "1.98"}});  // other lottery type: untouched
  ASSERT_FALSE(sim_->settleSimBetRecords(ctx_, 4, "JND282"));
  EXPECT_EQ(q("SELECT issue, key_code, hit_status, profit, resolved_at <> '' FROM sim_bet_records ORDER BY id"),
            "0012345|LHH_L|回本|0.00|1\n"
            "0012345|LHH_HE|中|85.00|1\n"
            "12346|DX1|中|6.00|1\n"
            "12346|ZH8|中|0.00|1\n"
            "12346|DX2|挂|-7.50|1\n"
            "12347|DX1||0|0\n"
            "12348|DX1||0|0\n"
            "12349|DX1||0|0\n"
            "12346|DX1||0|0");
  EXPECT_EQ(host_.Logs().back(), "模拟记录结算: account=4 type=JND282 settled=5");
  EXPECT_EQ(sim_->currentSimProfit(ctx_, 4, "JND282"), *ParseCents("83.50"));

  // Nothing new: nothing written, nothing logged. The draw arrives: the record settles.
  auto logs = host_.Logs().size();
  ASSERT_FALSE(sim_->settleSimBetRecords(ctx_, 4, "JND282"));
  EXPECT_EQ(host_.Logs().size(), logs);
  storeDraws(4, "JND282", {{"12348", "6,2,5"}});
  ASSERT_FALSE(sim_->settleSimBetRecords(ctx_, 4, "JND282"));
  EXPECT_EQ(q("SELECT hit_status, profit FROM sim_bet_records WHERE issue = '12348'"), "挂|-10.00");
  EXPECT_EQ(sim_->settleSimBetRecords(ctx_, 4, "JND28WEB").ok(), true);
  EXPECT_EQ(q("SELECT hit_status, profit FROM sim_bet_records WHERE lottery_type = 'JND28WEB'"), "|0");
}

// Dragon and tiger compare the first ball with the third, never the second; single-ball codes
// read the ball they name. On 7, 2, 3 and on 5, 9, 3 the first ball is above the third: the
// dragon wins, the tiger and the tie lose.
TEST_F(SimRecordsTest, DragonTigerAndSingleBallCodesReadTheirOwnBall) {
  storeDraws(4, "JND282", {{"12350", "7,2,3"}, {"12351", "5,9,3"}});
  save(4, "JND282", "12350",
       {{"10", "LHH_L", "1.98"}, {"10", "LHH_H", "1.98"}, {"10", "LHH_HE", "9.5"}, {"10", "B1QH7", "9.8"},
        {"10", "B2QH7", "9.8"}, {"10", "B3QH3", "9.8"}, {"10", "B1LM_DA", "1.98"}, {"10", "B2LM_DA", "1.98"},
        {"10", "B3LM_D", "1.98"}, {"10", "B3LM_S", "1.98"}});
  save(4, "JND282", "12351", {{"10", "LHH_L", "1.98"}, {"10", "LHH_H", "1.98"}, {"10", "B2QH3", "9.8"}});
  ASSERT_FALSE(sim_->settleSimBetRecords(ctx_, 4, "JND282"));
  EXPECT_EQ(q("SELECT issue, key_code, hit_status, profit FROM sim_bet_records ORDER BY id"),
            "12350|LHH_L|中|9.80\n"
            "12350|LHH_H|挂|-10.00\n"
            "12350|LHH_HE|挂|-10.00\n"
            "12350|B1QH7|中|88.00\n"
            "12350|B2QH7|挂|-10.00\n"
            "12350|B3QH3|中|88.00\n"
            "12350|B1LM_DA|中|9.80\n"
            "12350|B2LM_DA|挂|-10.00\n"
            "12350|B3LM_D|中|9.80\n"
            "12350|B3LM_S|挂|-10.00\n"
            "12351|LHH_L|中|9.80\n"
            "12351|LHH_H|挂|-10.00\n"
            "12351|B2QH3|挂|-10.00");
}

TEST_F(SimRecordsTest, OldDrawsAndIssuesWithOtherCharactersStillSettle) {
  // A record whose draw lies behind thousands of newer draws (back-filled late) settles too.
  std::vector<std::pair<std::string, std::string>> draws;
  for (int i = 0; i < 2500; ++i) draws.emplace_back(std::to_string(700000 + i), "1,2,3");
  draws.emplace_back("2024-001", "9,9,9");
  storeDraws(4, "JND282", draws);
  save(4, "JND282", "0700000", {{"10", "DX2", "1.98"}});
  save(4, "JND282", "2024-001", {{"10", "BZ4", "80"}});
  save(4, "JND282", "", {{"10", "DX2", "1.98"}});  // no issue: never settles
  ASSERT_FALSE(sim_->settleSimBetRecords(ctx_, 4, "JND282"));
  EXPECT_EQ(q("SELECT issue, hit_status, profit FROM sim_bet_records ORDER BY id"),
            "0700000|中|9.80\n2024-001|中|790.00\n||0");
}

TEST_F(SimRecordsTest, AFailedUpdateRollsThePassBack) {
  storeDraws(4, "JND282", {{"100", "1,2,3"}});
  save(4, "JND282", "100", {{"1", "DX1", "2"}, {"1", "DX2", "2"}, {"1", "DS3", "2"}, {"1", "DS4", "2"}, {"1", "ZH7", "2"}});
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON sim_bet_records WHEN NEW.key_code = 'DS3' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto e = sim_->settleSimBetRecords(ctx_, 4, "JND282");
  ASSERT_TRUE(e);
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records WHERE hit_status <> ''"), "0");
  EXPECT_NE(host_.Logs().back().find("模拟记录结算: 1/5 条写入失败，已回滚本轮（下轮重试）account=4 type=JND282 err="),
            std::string::npos);
  exec("DROP TRIGGER refuse;");
  ASSERT_FALSE(sim_->settleSimBetRecords(ctx_, 4, "JND282"));
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records WHERE hit_status <> ''"), "5");
}

TEST_F(SimRecordsTest, OverlappingPassesSettleEachRecordOnce) {
  std::vector<std::pair<std::string, std::string>> draws;
  for (int i = 0; i < 40; ++i) draws.emplace_back(std::to_string(5000 + i), std::to_string(i % 10) + ",3,7");
  storeDraws(4, "JND282", draws);
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 40; ++i) save(4, "JND282", std::to_string(5000 + i), {{"2", "DX1", "1.98"}, {"2", "DS3", "1.98"}});
    std::vector<std::jthread> ts;
    std::atomic<int> errors{0};
    for (int t = 0; t < 3; ++t) {
      ts.emplace_back([&] {
        if (sim_->settleSimBetRecords(ctx_, 4, "JND282")) ++errors;
      });
    }
    ts.clear();
    EXPECT_EQ(errors, 0);
  }
  int settled = 0;
  std::regex re("settled=(\\d+)");
  for (const auto& l : host_.Logs()) {
    std::smatch m;
    if (std::regex_search(l, m, re)) settled += std::stoi(m[1]);
  }
  EXPECT_EQ(settled, 400);
  EXPECT_EQ(q("SELECT COUNT(*) FROM sim_bet_records WHERE hit_status = '' OR resolved_at = ''"), "0");
}

TEST_F(SimRecordsTest, PendingIssuesComeFromTheirOwnIndexAlone) {
  // The settled history is never read: the pending issues come from the partial index
  // without touching the table.
  EXPECT_NE(q("EXPLAIN QUERY PLAN SELECT DISTINCT issue FROM sim_bet_records "
              "WHERE account_id = 4 AND lottery_type = 'JND282' AND TRIM(hit_status) = ''")
                .find("COVERING INDEX idx_sim_bet_records_pending"),
            std::string::npos);
  EXPECT_NE(q("EXPLAIN QUERY PLAN SELECT id, issue, key_code, amount, odds FROM sim_bet_records "
              "WHERE account_id = 4 AND lottery_type = 'JND282' AND issue = '1' AND TRIM(hit_status) = ''")
                .find("idx_sim_bet_records_pending"),
            std::string::npos);
}

// Only exact duplicates that no claim accounts for go: records written before simulated bets
// claimed (a bet written twice) lose all but the earliest, while equal bets that each have a
// claim of their own (two equal follow top-ups of one issue) all stay.
TEST_F(SimRecordsTest, DedupeRemovesOnlyExactDuplicates) {
  // Written by a version without claims.
  auto legacy = [&](std::int64_t account, const std::string& issue, const std::string& amount,
                    const std::string& odds) {
    exec("INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, odds, amount, "
         "total_amount, follow_mode, source_user) VALUES (" + std::to_string(account) + ", 'member01', 'JND282', '" +
         issue + "', '随机投注', 'ZH7', '" + odds + "', '" + amount + "', '" + amount + "', '', '')");
  };
  legacy(4, "123", "10", "4.2");
  legacy(4, " 123 ", "10", "4.2");
  legacy(4, "123", "10", "4.2");
  legacy(4, "123", "10", "4.3");  // other odds
  legacy(5, "123", "10", "4.2");  // other account
  // Two equal top-ups of one issue, each with its claim, and one of another source.
  save(4, "JND282", "124", {{"5", "ZH7", "4.2"}}, std::string(kSourceTG), "follow", "alice");
  save(4, "JND282", "124", {{"5", "ZH7", "4.2"}}, std::string(kSourceTG), "follow", "alice");
  save(4, "JND282", "124", {{"5", "ZH7", "4.2"}}, std::string(kSourceTG), "follow", "bob");
  auto before = host_.refreshes.load();
  sim_->dedupeSimBetRecords(ctx_);
  EXPECT_EQ(q("SELECT id, account_id, TRIM(issue), amount, odds, source_user FROM sim_bet_records ORDER BY id"),
            "1|4|123|10|4.2|\n4|4|123|10|4.3|\n5|5|123|10|4.2|\n6|4|124|5|4.2|alice\n7|4|124|5|4.2|alice\n"
            "8|4|124|5|4.2|bob");
  EXPECT_NE(host_.Logs().back().find("已清理历史重复注单 2 条"), std::string::npos);
  EXPECT_EQ(host_.refreshes, before + 1);
  // Nothing left to remove: no log, no refresh.
  auto logs = host_.Logs().size();
  sim_->dedupeSimBetRecords(ctx_);
  EXPECT_EQ(host_.Logs().size(), logs);
  EXPECT_EQ(host_.refreshes, before + 1);
}

TEST_F(SimRecordsTest, ProfitSumIsExactAndPerLotteryType) {
  EXPECT_EQ(sim_->currentSimProfit(ctx_, 4, "JND282"), 0);
  for (int i = 0; i < 10; ++i) {
    exec("INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, profit, hit_status) "
         "VALUES (4, 'JND282', '1', 'DX1', '0.10', '中')");
  }
  exec("INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, profit, hit_status) VALUES "
       "(4, 'JND282', '1', 'DX2', '-0.30', '挂'), (4, 'JND28WEB', '1', 'DX2', '50', '中'), "
       "(4, 'jnd282', '1', 'DX2', '7', '中'), (4, 'JND282', '2', 'DX1', '0', '')");
  EXPECT_EQ(sim_->currentSimProfit(ctx_, 4, "JND282"), *ParseCents("0.70"));
  EXPECT_EQ(sim_->currentSimProfit(ctx_, 4, "JND28WEB"), *ParseCents("50"));
  // Stored profits are rounded to cents, never cut: 0.29 and 0.57 are 28.999... and 56.999...
  // hundredths in binary, and still sum to 0.86.
  exec("INSERT INTO sim_bet_records (account_id, lottery_type, issue, key_code, profit, hit_status) VALUES "
       "(6, 'JND282', '1', 'DX1', '0.29', '中'), (6, 'JND282', '2', 'DX1', '0.57', '中')");
  EXPECT_EQ(sim_->currentSimProfit(ctx_, 6, "JND282"), 86);
  SimRecords none(nullptr, host_);
  EXPECT_EQ(none.currentSimProfit(ctx_, 4, "JND282"), 0);
  EXPECT_FALSE(none.settleSimBetRecords(ctx_, 4, "JND282"));
}

TEST(IsSingle13CodeTest, Codes) {
  for (const char* c : {"B1QH0", " b2qh9", "B3LM_DA", "LHH_L", "LHH_H", "lhh_he "}) EXPECT_TRUE(isSingle13Code(c)) << c;
  for (const char* c : {"DX1", "HZ14", "B1LHH_L", "LHH_X", "B4QH1", "SB1", ""}) EXPECT_FALSE(isSingle13Code(c)) << c;
}

}  // namespace
}  // namespace vo28::records
