// The runner's own steps: take-profit/stop-loss, pause reasons and the plan reset, the draw
// sync, against a real database file.

#include <gtest/gtest.h>

#include <thread>

#include <regex>

#include "betting_runner/runner_testing.h"
#include "kit/silent_proxy.h"

namespace vo28::betting::testing {
namespace {

using std::chrono::seconds;

class RiskTest : public RunnerTest {
 protected:
  model::Account account(const std::string& env = "real") {
    model::Account a;
    a.ID = 7;
    a.BetEnv = env;
    return a;
  }
  void order(const std::string& lt, const std::string& issue, const std::string& code, const std::string& amount,
             const std::string& odds, const std::string& env = "real") {
    exec("INSERT INTO ai_auto_bet_orders(account_id, lottery_type, issue, key_code, amount, odds, bet_env) VALUES(7, '" +
         lt + "', '" + issue + "', '" + code + "', '" + amount + "', '" + odds + "', '" + env + "')");
  }
  void draw(const std::string& lt, const std::string& issue, const std::string& result) {
    exec("INSERT INTO lottery_draws(account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES(7, '" +
         lt + "', '2026-12-14', '" + issue + "', '2026-12-14 12:00:00', '" + result + "')");
  }
};

TEST_F(RiskTest, RealLimitsFireOnTheQuotaOrOnTheLocalProfit) {
  auto& risk = engine_->Risk();
  auto a = account();
  a.StopLossReal = "100";
  a.QuotaAmount = "1000";
  EXPECT_FALSE(risk.shouldPauseByRisk(ctx_, "JND282", a).first);  // baselines taken
  a.QuotaAmount = "899.5";
  auto fired = risk.shouldPauseByRisk(ctx_, "JND282", a);
  EXPECT_TRUE(fired.first);
  EXPECT_EQ(fired.second, "真实止损");
  EXPECT_EQ(host_.Count("阈值=-100.00（额度 1000→899.50"), 1);

  // Take-profit from the local profit alone: a won order of 50 at odds 2.
  auto b = account();
  b.ID = 7;
  b.StopProfitReal = "50";
  b.QuotaAmount = "1000";
  risk.ForgetBaselines(7);
  risk.SetBaselines(7, ParseCents("1000"), Cents{0}, std::nullopt);
  order("JND282", "3300000", "DX1", "50", "2");
  draw("JND282", "3300000", "9,9,9");
  clock_.Advance(seconds(4));  // past the profit cache
  auto tp = risk.shouldPauseByRisk(ctx_, "JND282", b);
  EXPECT_EQ(tp.second, "真实止盈");
}

TEST_F(RiskTest, RealStopLossFiresOnTheSettledLocalProfitAloneWithTheQuotaUnchanged) {
  auto& risk = engine_->Risk();
  auto a = account();
  a.StopLossReal = "100";
  a.QuotaAmount = "1000";
  risk.SetBaselines(7, ParseCents("1000"), Cents{0}, std::nullopt);
  order("JND282", "3300000", "DX1", "60", "1.98");  // lost: the sum 6 is small
  draw("JND282", "3300000", "1,2,3");
  EXPECT_FALSE(risk.shouldPauseByRisk(ctx_, "JND282", a).first);  // -60 does not reach -100
  order("JND282", "3300001", "DX2", "40", "1.98");  // lost: the sum 27 is big
  draw("JND282", "3300001", "9,9,9");
  clock_.Advance(seconds(4));  // past the profit cache
  auto fired = risk.shouldPauseByRisk(ctx_, "JND282", a);
  EXPECT_TRUE(fired.first);
  EXPECT_EQ(fired.second, "真实止损");
  EXPECT_EQ(host_.Count("真实止损触发 id=7 pnl额度=0.00 pnl本地=-100.00 阈值=-100.00（额度 1000→1000 / 本地输赢 0.00→-100.00）"),
            1);
}

// A start (or a market-open resume) whose profit query fails takes no real baseline: the one
// a stop-loss fired against must not fire again at once. The first check that reads the
// profit takes the baseline.
TEST_F(RiskTest, AStartWhoseProfitQueryFailedTakesTheBaselineFromTheFirstReadThatWorks) {
  RiskMonitor risk(db_.get(), host_, clock_);
  risk.SetOrderProfit([&](auto, auto, auto, Cents amount, auto) -> std::optional<Cents> { return -amount; });
  auto a = account();
  a.StopLossReal = "100";
  a.QuotaAmount = "1000";
  risk.SetBaselines(7, ParseCents("1000"), Cents{0}, std::nullopt);
  order("JND282", "3300000", "DX1", "150", "1.98");
  draw("JND282", "3300000", "1,2,3");
  EXPECT_EQ(risk.shouldPauseByRisk(ctx_, "JND282", a).second, "真实止损");

  // The operator starts again; the profit cannot be read at that moment.
  clock_.Advance(seconds(4));
  exec("ALTER TABLE ai_auto_bet_orders RENAME TO orders_away");
  auto atStart = risk.currentRealProfit(ctx_, 7);
  ASSERT_FALSE(atStart.ok());
  risk.SetBaselines(7, ParseCents("1000"), std::nullopt, std::nullopt);
  EXPECT_FALSE(risk.shouldPauseByRisk(ctx_, "JND282", a).first);  // still unreadable: skipped
  exec("ALTER TABLE orders_away RENAME TO ai_auto_bet_orders");
  EXPECT_FALSE(risk.shouldPauseByRisk(ctx_, "JND282", a).first);  // baseline -150 taken now
  order("JND282", "3300001", "DX1", "99", "1.98");
  draw("JND282", "3300001", "1,2,3");
  clock_.Advance(seconds(4));
  EXPECT_FALSE(risk.shouldPauseByRisk(ctx_, "JND282", a).first);  // -99 since the start
  order("JND282", "3300002", "DX1", "1", "1.98");
  draw("JND282", "3300002", "1,2,3");
  clock_.Advance(seconds(4));
  EXPECT_EQ(risk.shouldPauseByRisk(ctx_, "JND282", a).second, "真实止损");  // -100 since the start
}

// A start or a market-open resume made before the poller's first quota read (the quota is
// still blank) takes no quota baseline, not even an older one: the first quota read is the
// baseline, so it never counts as a gain of the whole balance.
TEST_F(RiskTest, ABlankQuotaAtTheStartIsNoBaselineTheFirstQuotaReadIs) {
  struct Case {
    const char* name;
    std::optional<Cents> earlier;  // a baseline left by an earlier start
  };
  for (const auto& c : std::vector<Case>{{"first start", std::nullopt}, {"resume", ParseCents("1000")}}) {
    SCOPED_TRACE(c.name);
    RiskMonitor risk(db_.get(), host_, clock_);
    risk.SetOrderProfit([](auto, auto, auto, Cents, auto) -> std::optional<Cents> { return Cents{0}; });
    if (c.earlier) risk.SetBaselines(7, c.earlier, Cents{0}, std::nullopt);
    auto a = account();
    a.StopProfitReal = "50";
    a.StopLossReal = "100";
    a.QuotaAmount = "";
    risk.SetBaselines(7, ParseCents(a.QuotaAmount), Cents{0}, std::nullopt);
    EXPECT_FALSE(risk.shouldPauseByRisk(ctx_, "JND282", a).first) << "no quota read yet";
    a.QuotaAmount = "5000";
    EXPECT_FALSE(risk.shouldPauseByRisk(ctx_, "JND282", a).first) << "the first read is the baseline";
    a.QuotaAmount = "5049.99";
    EXPECT_FALSE(risk.shouldPauseByRisk(ctx_, "JND282", a).first);
    a.QuotaAmount = "5050";
    EXPECT_EQ(risk.shouldPauseByRisk(ctx_, "JND282", a).second, "真实止盈");
    a.QuotaAmount = "4900";
    EXPECT_EQ(risk.shouldPauseByRisk(ctx_, "JND282", a).second, "真实止损");
  }
  EXPECT_EQ(host_.Count("真实止盈触发 id=7 pnl额度=50.00 pnl本地=0.00 阈值=50.00（额度 5000→5050"), 2);
}

TEST_F(RiskTest, EachOrderIsSettledWithItsOwnLotteryTypeAndOddsOfOneCountAsTwo) {
  order("JND28WEB", "100", "DX1", "100", "2");  // sum 14 on the web game is an ordinary win
  draw("JND28WEB", "100", "5,4,5");
  order("JND282", "101", "DX1", "100", "2");  // on JND282 the same sum pays 0.6 of the amount
  draw("JND282", "101", "5,4,5");
  order("JND282", "102", "DX2", "10", "0.5");  // a miss loses the amount whatever the odds
  draw("JND282", "0102", "9,9,9");
  order("JND282", "103", "DX1", "10", "1");  // odds of 1 read as 2: wins 10
  draw("JND282", "103", "9,9,9");
  order("JND282", "104", "DX1", "10", "2", "sim");  // simulated rows never count
  draw("JND282", "104", "9,9,9");
  auto p = engine_->Risk().currentRealProfit(ctx_, 7);
  ASSERT_TRUE(p.ok()) << p.err.message();
  EXPECT_EQ(p.value, 100 * 100 + 60 * 100 - 10 * 100 + 10 * 100);
}

TEST_F(RiskTest, AFailedProfitQuerySkipsTheRealCheckAndLimitsOfZeroAskNothing) {
  RiskMonitor bare(db_.get(), host_, clock_);  // no settlement rule: the profit cannot be read
  auto a = account();
  a.StopLossReal = "100";
  a.QuotaAmount = "1000";
  bare.SetBaselines(7, ParseCents("5000"), Cents{0}, std::nullopt);
  EXPECT_FALSE(bare.shouldPauseByRisk(ctx_, "JND282", a).first);
  EXPECT_EQ(host_.Count("风控监控"), 0);

  int asked = 0;
  RiskMonitor counting(db_.get(), host_, clock_);
  counting.SetOrderProfit([&](auto, auto, auto, Cents, auto) -> std::optional<Cents> {
    ++asked;
    return Cents{0};
  });
  order("JND282", "1", "DX1", "10", "2");
  draw("JND282", "1", "9,9,9");
  EXPECT_FALSE(counting.shouldPauseByRisk(ctx_, "JND282", account()).first);
  EXPECT_EQ(asked, 0);
}

TEST_F(RiskTest, SimulatedLimitsAndTheMonitorLineThrottle) {
  Cents sim = 1200;
  engine_->Risk().SetSimProfit([&](const Context&, std::int64_t, std::string_view) -> Result<Cents> { return sim; });
  auto a = account(" SIM ");  // any stored form of the simulated environment
  a.StopLossSim = "30";
  EXPECT_FALSE(engine_->Risk().shouldPauseByRisk(ctx_, "JND282", a).first);
  sim = -1800;
  auto fired = engine_->Risk().shouldPauseByRisk(ctx_, "JND282", a);
  EXPECT_EQ(fired.second, "模拟止损");

  // The monitor line again only when the larger change moved by 1 or more.
  auto b = account();
  b.StopLossReal = "500";
  b.QuotaAmount = "1000";
  engine_->Risk().SetBaselines(7, ParseCents("1000"), Cents{0}, std::nullopt);
  for (const char* q : {"990", "989.5", "989", "950"}) {
    b.QuotaAmount = q;
    (void)engine_->Risk().shouldPauseByRisk(ctx_, "JND282", b);
  }
  EXPECT_EQ(host_.Count("风控监控"), 3);  // 990, 989 and 950
}

TEST_F(RunnerTest, PauseReasonsAreStoredWithTheTimeOfDayAndLoadedById) {
  setBetPauseReason(ctx_, settings_.get(), 12, "   ");
  EXPECT_EQ(q("SELECT COUNT(*) FROM app_settings WHERE key = 'bet_pause_reason:12'"), "0");
  setBetPauseReason(ctx_, settings_.get(), 12, " 真实止损 ");
  auto v = q("SELECT value FROM app_settings WHERE key = 'bet_pause_reason:12'");
  EXPECT_TRUE(std::regex_match(v, std::regex("真实止损@[0-2][0-9]:[0-5][0-9]"))) << v;
  exec("INSERT INTO app_settings(key, value) VALUES('bet_pause_reason:abc', 'x'), ('bet_pause_reason:0', 'y')");
  setBetPauseReason(ctx_, settings_.get(), 13, "定时关闭");
  clearBetPauseReason(ctx_, settings_.get(), 13);
  auto m = loadBetPauseReasons(ctx_, db_.get());
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[12], v);
}

TEST_F(RunnerTest, PlanResetVoidsWhatCanNoLongerBeSettledAndForgetsTheAccount) {
  auto id = addAccount("tok-a");
  auto sid = std::to_string(id);
  exec("INSERT INTO ai_auto_bet_orders(account_id, lottery_type, issue, key_code, amount) VALUES(" + sid +
       ", 'JND282', '500', 'DX1', '10'), (" + sid + ", 'JND282', '501', 'DX1', '10'), (" + sid +
       ", 'JND282', '502', 'DX1', '10')");
  exec("INSERT INTO lottery_draws(account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES(" +
       sid + ", 'jnd282', '2026-12-14', '0500', '', '1,2,3'), (" + sid + ", 'JND282', '2026-12-14', '501', '', '')");
  exec("INSERT INTO sim_bet_records(account_id, lottery_type, issue, key_code, hit_status) VALUES(" + sid +
       ", 'JND282', '500', 'DX1', ''), (" + sid + ", 'JND282', '501', 'DX1', ' '), (" + sid +
       ", 'JND282', '499', 'DX1', '中')");
  settings_->Set(ctx_, "martingale_state:" + sid + ":openmap", "{\"level\":3}");
  engine_->Delay().Allow("self", id, "500", seconds(5), "x");
  engine_->Delay().Allow("tg", id, "500", seconds(5), "x");
  engine_->Delay().Allow("self", id + 100, "500", seconds(5), "x");
  engine_->Reset().resetAccountBettingPlan(ctx_, id, "结束投注");
  EXPECT_EQ(host_.Count("结束投注: id=" + sid + " 已作废本地未结注单（真实 2 笔 / 模拟 2 笔）"), 1);
  EXPECT_EQ(q("SELECT group_concat(issue) FROM ai_auto_bet_orders WHERE voided = 1"), "501,502");
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = 'martingale_state:" + sid + ":openmap'"), "");
  EXPECT_EQ(engine_->Delay().Size(), 1u);
  engine_->Reset().resetAccountBettingPlan(ctx_, id, "结束投注");
  EXPECT_EQ(host_.Count("已作废本地未结注单"), 1);
  EXPECT_EQ(host_.issueRefreshes.load(), 2);
}

class DrawSyncTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    drawSite_ = std::make_unique<testkit::FaultSite>([this](const testkit::RawRequest&) {
      std::lock_guard lk(mu_);
      return answer_;
    });
    acc_.ID = 9;
  }
  void TearDown() override {
    drawSite_->Stop();
    RunnerTest::TearDown();
  }
  void answer(testkit::RawAction a) {
    std::lock_guard lk(mu_);
    answer_ = std::move(a);
  }
  void syncOnce() {
    auto client = api::NewSiteClient("", "", "", drawSite_->URL());
    engine_->Draws().syncLatestDrawsForBetting(ctx_, client, drawSite_->URL(), "JND282", acc_, {});
  }
  std::string today() { return clock::FormatDate(clock::Now()); }

  std::mutex mu_;
  testkit::RawAction answer_;
  std::unique_ptr<testkit::FaultSite> drawSite_;
  model::Account acc_;
};

TEST_F(DrawSyncTest, OnlyNewOrChangedDrawsAreWritten) {
  answer(testkit::RawAction::JSON(
      R"({"State":1,"Rows":[{"Installments":"3494204","OpenResult":"1,2,3","OpenTime":"2026-12-14 12:00:00"},)"
      R"({"Installments":"3494203","OpenResult":"4,5,6","OpenTime":"2026-12-14 11:56:30"}]})"));
  exec("INSERT INTO lottery_draws(account_id, lottery_type, lottery_date, issue, draw_time, open_result) VALUES"
       "(9, 'JND282', '" + today() + "', '3494204', '', '1,2,3'), (9, 'JND282', '" + today() + "', '3494203', '', '')");
  syncOnce();
  EXPECT_EQ(q("SELECT open_result FROM lottery_draws WHERE issue = '3494203'"), "4,5,6");
  EXPECT_EQ(q("SELECT COUNT(*) FROM lottery_draws"), "2");
  syncOnce();
  syncOnce();
  EXPECT_EQ(host_.Count("开奖已是最新：接口返回 2 条，最新期=3494204"), 1);  // once a minute
  clock_.Advance(seconds(61));
  answer(testkit::RawAction::HTML(std::string("<html><title>用户登录</title>") + std::string(300, 'x')));
  syncOnce();
  EXPECT_EQ(host_.Count("开奖解析失败"), 1);
  EXPECT_EQ(host_.Count("...\""), 1);  // the body cut at 160 bytes
}

TEST_F(DrawSyncTest, APassAsksTheSiteOnlyWhileThePreviousDrawIsMissingOrOnceAMinute) {
  answer(testkit::RawAction::JSON(
      R"({"State":1,"Rows":[{"Installments":"3494203","OpenResult":"4,5,6","OpenTime":"2026-12-14 11:56:30"}]})"));
  auto client = api::NewSiteClient("", "", "", drawSite_->URL());
  std::optional<SteadyTime> last;
  auto passOnce = [&](const char* prev) {
    engine_->Draws().syncForPass(ctx_, client, drawSite_->URL(), "JND282", acc_, {}, prev, last);
  };
  passOnce("3494203");  // first pass: fetched, the previous draw is stored now
  EXPECT_EQ(drawSite_->Requests(), 1u);
  for (int i = 0; i < 30; ++i) {
    clock_.Advance(seconds(1));
    passOnce("03494203");
  }
  EXPECT_EQ(drawSite_->Requests(), 1u);
  passOnce("3494204");  // a previous issue without a stored result: ask at once
  EXPECT_EQ(drawSite_->Requests(), 2u);
  clock_.Advance(seconds(60));
  passOnce("3494203");
  EXPECT_EQ(drawSite_->Requests(), 3u);
}

TEST_F(DrawSyncTest, RunnersOfOneSiteAndTypeShareOneFetchOfAnIssueAndEachStoresItsOwn) {
  answer(testkit::RawAction::JSON(
      R"({"State":1,"Rows":[{"Installments":"3494203","OpenResult":"4,5,6","OpenTime":"2026-12-14 11:56:30"}]})"));
  auto client = api::NewSiteClient("", "", "", drawSite_->URL());
  auto passOf = [&](std::int64_t id, const char* type, const char* prev) {
    model::Account a = acc_;
    a.ID = id;
    std::optional<SteadyTime> last;
    engine_->Draws().syncForPass(ctx_, client, drawSite_->URL(), type, a, {}, prev, last);
  };
  // Eight runners at the same moment, in parallel and one after the other.
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&, i] { passOf(20 + i, "JND282", "3494203"); });
  for (auto& t : runners) t.join();
  for (int i = 4; i < 8; ++i) passOf(20 + i, "JND282", "03494203");
  EXPECT_EQ(drawSite_->Requests(), 1u);
  EXPECT_EQ(q("SELECT COUNT(DISTINCT account_id) FROM lottery_draws WHERE issue = '3494203' AND open_result = '4,5,6'"),
            "8");
  // Another lottery type, or the same one a second later, is asked for anew.
  passOf(30, "JND28", "3494203");
  EXPECT_EQ(drawSite_->Requests(), 2u);
  clock_.Advance(seconds(1));
  passOf(31, "JND282", "3494203");
  EXPECT_EQ(drawSite_->Requests(), 3u);
}

// One account's proxy is dead (it takes the connection and never answers). The others of the
// site never wait for its fetch longer than their own would take, never take its failure for
// theirs, and once its path failed it no longer makes the fetch they wait for.
TEST_F(DrawSyncTest, ADeadPathHoldsOnlyItsOwnAccount) {
  answer(testkit::RawAction::JSON(
      R"({"State":1,"Rows":[{"Installments":"3494205","OpenResult":"1,2,3","OpenTime":"2026-12-14 12:03:30"},)"
      R"({"Installments":"3494204","OpenResult":"4,5,6","OpenTime":"2026-12-14 12:00:00"},)"
      R"({"Installments":"3494203","OpenResult":"7,8,9","OpenTime":"2026-12-14 11:56:30"}]})"));
  testkit::SilentProxy silent;
  auto deadClient = [&](std::chrono::milliseconds timeout) {
    auto c = api::NewSiteClient(silent.HTTPURL(), "", "", drawSite_->URL());
    c.httpClient->timeout = timeout;
    return c;
  };
  auto healthy = api::NewSiteClient("", "", "", drawSite_->URL());
  auto pass = [&](const Context& ctx, const api::Client& c, std::int64_t id, const char* prev) {
    model::Account a = acc_;
    a.ID = id;
    std::optional<SteadyTime> last;
    engine_->Draws().syncForPass(ctx, c, drawSite_->URL(), "JND282", a, {}, prev, last);
  };
  auto stored = [&](std::int64_t id, const char* issue) {
    return q("SELECT COUNT(*) FROM lottery_draws WHERE account_id = " + std::to_string(id) + " AND issue = '" +
             issue + "' AND open_result <> ''") == "1";
  };
  // Healthy runners asking side by side; true once all have returned.
  struct Runners {
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    ~Runners() {
      for (auto& t : threads) t.join();
    }
  };
  auto runHealthy = [&](Runners& r, std::int64_t first, int n, const char* prev) {
    for (int i = 0; i < n; ++i) {
      // `prev` by value: the threads outlive this call.
      r.threads.emplace_back([&, id = first + i, prev] {
        pass(ctx_, healthy, id, prev);
        ++r.done;
      });
    }
  };

  // 1. The dead account asks first: its fetch is the one the others find in flight. They wait
  // only as long as their own would take, then ask through their own client.
  {
    auto [deadCtx, cancelDead] = WithCancel(ctx_);
    std::atomic<bool> deadDone{false};
    std::thread dead([&, c = deadClient(std::chrono::seconds(60)), deadCtx] {
      pass(deadCtx, c, 9, "3494203");
      deadDone = true;
    });
    ASSERT_TRUE(silent.WaitConnections(1));
    const int timers = clock_.Pending();
    {
      Runners r;
      runHealthy(r, 20, 3, "3494203");
      EXPECT_TRUE(clock_.WaitForPending(timers + 3));  // each waits to its own bound
      EXPECT_EQ(drawSite_->Requests(), 0u);
      clock_.Advance(seconds(2));
      EXPECT_TRUE(waitFor([&] { return r.done == 3; }));
      if (r.done != 3) cancelDead();
    }
    EXPECT_FALSE(deadDone.load());  // still waiting for its proxy
    EXPECT_GE(drawSite_->Requests(), 1u);
    EXPECT_LE(drawSite_->Requests(), 3u);
    for (int id = 20; id < 23; ++id) EXPECT_TRUE(stored(id, "3494203")) << id;
    cancelDead();
    dead.join();
  }
  EXPECT_EQ(host_.Count("拉取开奖失败"), 0);

  // 2. The dead account's fetch fails while another waits for it: that failure is its own.
  const auto before = drawSite_->Requests();
  {
    std::thread dead([&, c = deadClient(std::chrono::milliseconds(300))] { pass(ctx_, c, 9, "3494204"); });
    ASSERT_TRUE(silent.WaitConnections(2));
    const int timers = clock_.Pending();
    Runners r;
    runHealthy(r, 23, 1, "3494204");
    EXPECT_TRUE(clock_.WaitForPending(timers + 1));
    dead.join();
  }
  EXPECT_EQ(host_.Count("开奖同步 id=9 拉取开奖失败"), 1);
  EXPECT_EQ(host_.Count("拉取开奖失败"), 1);
  EXPECT_TRUE(stored(23, "3494204"));
  EXPECT_FALSE(stored(9, "3494204"));
  EXPECT_EQ(drawSite_->Requests(), before + 1);

  // 3. Its path failed: asking first again, it fetches for itself only, and the others share
  // a fetch of their own without waiting for it at all (the clock does not move).
  {
    auto [deadCtx, cancelDead] = WithCancel(ctx_);
    std::thread dead([&, c = deadClient(std::chrono::seconds(60)), deadCtx] { pass(deadCtx, c, 9, "3494205"); });
    ASSERT_TRUE(silent.WaitConnections(3));
    {
      Runners r;
      runHealthy(r, 24, 3, "3494205");
      EXPECT_TRUE(waitFor([&] { return r.done == 3; }));
      if (r.done != 3) cancelDead();
    }
    for (int id = 24; id < 27; ++id) EXPECT_TRUE(stored(id, "3494205")) << id;
    EXPECT_EQ(drawSite_->Requests(), before + 2);
    cancelDead();
    dead.join();
  }
}

}  // namespace
}  // namespace vo28::betting::testing
