// The bet runner on a virtual clock against the loopback site: registry, the steps of a
// pass, the three trigger modes and the retry rules of the placers.

#include <gtest/gtest.h>

#include "betting_runner/runner_testing.h"

#include <thread>

#include "support/on_exit.h"

namespace vo28::betting::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST_F(RunnerTest, WindowModeBetsOncePerIssueWithinTheLastSecondsBeforeTheClose) {
  auto id = addAccount("tok-a");
  auto placer = usePlanePlacer({"main", "single13"});
  engine_->startBetRunner(id);
  run(milliseconds(3 * 60 * 1000));
  auto orders = model_->Orders();
  ASSERT_EQ(orders.size(), 6u);  // three issues, two planes each
  for (const auto& o : orders) {
    EXPECT_LE(o.secondsBeforeClose, 5.0) << o.issue;
    EXPECT_GE(o.secondsBeforeClose, 3.5) << o.issue;
  }
  expectNoDoubleBet();
  // One start line per issue; the order log holds every item once.
  EXPECT_EQ(host_.Count("开始下单"), 3);
  EXPECT_EQ(q("SELECT COUNT(*) FROM ai_auto_bet_orders WHERE account_id = " + std::to_string(id)), "6");
  EXPECT_TRUE(engine_->betRunnerAlive(id));
}

TEST_F(RunnerTest, WindowWaitSeesTheIssueChangeAndDropsThePass) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  engine_->startBetRunner(id);
  run(seconds(38));  // 12 s before the close of the first issue
  // From now on the site answers with the next issue on the fetch after the sleep.
  // The runner sleeps in its window wait now; the fetch after the sleep sees the next issue.
  model_->SetInstallOverride([]() -> std::optional<std::string> {
    return R"({"Installments":"3300001","State":1,"CloseTimeStamp":55,"OpenTimeStamp":65})";
  });
  run(seconds(9));
  EXPECT_EQ(host_.Count("等待下单窗口期间已跨期"), 1);
  EXPECT_TRUE(model_->Orders().empty());
}

TEST_F(RunnerTest, TheWindowWaitHoldsNoWorkerAndAStopOrRestartDuringItNeverSendsTwice) {
  enum class During { Nothing, Stop, Restart };
  for (auto during : {During::Nothing, During::Stop, During::Restart}) {
    SCOPED_TRACE(static_cast<int>(during));
    dropEngine();
    makeEngine();
    const std::string token = "tok-" + std::to_string(static_cast<int>(during));
    auto id = addAccount(token);
    auto mine = [&] {
      std::vector<testkit::BetSiteModel::Order> out;
      for (const auto& o : model_->Orders()) {
        if (o.token == token) out.push_back(o);
      }
      return out;
    };
    usePlanePlacer({"main"});
    const auto t0 = siteSeconds();
    const auto issueStart = std::ceil(t0 / 60) * 60;  // the next issue, closing 50 s in
    engine_->startBetRunner(id);
    run(milliseconds(static_cast<int>((issueStart + 41 - t0) * 1000)));
    // The pass that saw 10 s to the close waits for the window, on the clock: no task is
    // running (run() has let the pool go quiet) and nothing was sent yet.
    EXPECT_EQ(engine_->Sched().Busy(), 0);
    EXPECT_TRUE(mine().empty());
    EXPECT_EQ(engine_->LiveTasks(), 1);
    if (during == During::Stop) engine_->stopBetRunner(id);
    if (during == During::Restart) engine_->startBetRunner(id);
    run(seconds(8));
    const auto orders = mine();
    expectNoDoubleBet();
    if (during == During::Stop) {
      EXPECT_TRUE(orders.empty());
      EXPECT_EQ(engine_->LiveTasks(), 0) << "the stopped runner's loop has ended";
      EXPECT_FALSE(engine_->betRunnerAlive(id));
    } else {
      ASSERT_EQ(orders.size(), 1u);
      EXPECT_LE(orders[0].secondsBeforeClose, 5.0);
      EXPECT_GE(orders[0].secondsBeforeClose, 3.5);
      EXPECT_EQ(engine_->LiveTasks(), 1);
    }
  }
}

// Many accounts sending at one moment while the site holds every answer: the sends wait
// without a worker each, so the engine's pool never grows with them (it grew to one thread per
// waiting send, created and ended every issue), and each bet still reaches the site once.
TEST_F(RunnerTest, SendsWaitingForTheirAnswersHoldNoWorkerEach) {
  host_.mode = TriggerMode::Realtime;
  model_->hang = milliseconds(5000);  // past the client's 1.5 s: every answer is lost
  auto placer = usePlanePlacer({"main"});
  constexpr int kAccounts = 40;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kAccounts; ++i) {
    ids.push_back(addAccount("tok-" + std::to_string(i)));
    model_->QueueConfirm(testkit::BetSiteModel::Confirm::TakeThenHang);
  }
  std::atomic<bool> sampling{true};
  std::atomic<int> peak{0};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak.load(), engine_->Sched().Workers());
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  testsupport::OnExit stopSampler([&] {
    sampling = false;
    if (sampler.joinable()) sampler.join();
  });
  for (auto id : ids) engine_->startBetRunner(id);
  // One step: every runner's first pass, and so every send, falls in it.
  run(seconds(1), seconds(1));
  sampling = false;
  sampler.join();
  EXPECT_EQ(model_->ConfirmRequests(), kAccounts);
  EXPECT_LE(peak.load(), 24);
  const auto outcomes = placer->Outcomes();
  EXPECT_EQ(static_cast<int>(outcomes.size()), kAccounts);
  for (auto o : outcomes) EXPECT_EQ(o, SendOutcome::Unknown);
  run(seconds(10), milliseconds(500));
  EXPECT_EQ(model_->ConfirmRequests(), kAccounts) << "a lost answer was sent again";
  expectNoDoubleBet();
}

TEST_F(RunnerTest, ClosedIssueIsReportedOnceAndNothingIsSent) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  model_->SetInstallOverride([] {
    return std::optional<std::string>(R"({"Installments":"3300000","State":1,"CloseTimeStamp":0})");
  });
  engine_->startBetRunner(id);
  run(seconds(5));
  EXPECT_EQ(host_.Count("本期已封盘"), 1);
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

// A countdown beyond a day is no close time: the issue reads as closed and nothing is sent,
// also for countdowns too large to add to a time point. A day itself is still a countdown.
TEST_F(RunnerTest, CountdownBeyondADayIsNoCloseTime) {
  struct Case {
    const char* countdown;
    int confirms;
  } cases[] = {{"86400", 1}, {"86401", 0}, {"20000000000", 0}, {"9223372036854775807", 0}, {"-20000000000", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.countdown);
    dropEngine();
    makeEngine();
    host_.mode = TriggerMode::Realtime;
    auto id = addAccount(std::string("tok-") + c.countdown);
    usePlanePlacer({"main"});
    const std::string answer =
        std::string(R"({"Installments":"3300000","State":1,"CloseTimeStamp":)") + c.countdown + R"(,"OpenTimeStamp":65})";
    model_->SetInstallOverride([answer] { return std::optional<std::string>(answer); });
    const int confirms = model_->ConfirmRequests();
    const int closed = host_.Count("本期已封盘 issue=3300000 id=" + std::to_string(id) + "（CloseTimeStamp=0）");
    engine_->startBetRunner(id);
    run(seconds(3));
    EXPECT_EQ(model_->ConfirmRequests() - confirms, c.confirms);
    EXPECT_EQ(host_.Count("本期已封盘 issue=3300000 id=" + std::to_string(id) + "（CloseTimeStamp=0）") - closed,
              1 - c.confirms);
  }
}

TEST_F(RunnerTest, RealtimeModeBetsAtOnceAndGivesUpInTheLastFiveSeconds) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  engine_->startBetRunner(id);
  run(seconds(3));
  ASSERT_EQ(model_->Orders().size(), 1u);
  EXPECT_GT(model_->Orders()[0].secondsBeforeClose, 40);
  EXPECT_EQ(host_.Count("下单时机=实时注单"), 1);

  // A new account started 5 s before the close: one give-up line and no bet; the passes of
  // the last second, when nothing can leave any more, name no second miss.
  dropEngine();
  makeEngine();
  auto id2 = addAccount("tok-b");
  usePlanePlacer({"main"});
  run(seconds(42));  // 50 - 3 - 42 = 5 s to the close of the first issue
  engine_->startBetRunner(id2);
  run(seconds(6));
  EXPECT_EQ(host_.Count("放弃本期"), 1);
  EXPECT_EQ(model_->Count("tok-b", "3300000", "main"), 0);
  // The miss is named for the window, once.
  std::lock_guard lk(host_.mu);
  ASSERT_EQ(host_.missed.size(), 1u);
  EXPECT_TRUE(host_.missed[0].starts_with(std::to_string(id2) + " 3300000 距封盘仅 ")) << host_.missed[0];
}

TEST_F(RunnerTest, DelayModeWaitsForTheDelayAfterTheFirstSighting) {
  host_.mode = TriggerMode::Delay;
  host_.seconds = 8;
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  engine_->startBetRunner(id);
  run(seconds(2));
  EXPECT_EQ(host_.Count("首次检测到注单，8s 后下单"), 1);
  EXPECT_TRUE(model_->Orders().empty());
  run(seconds(8));
  ASSERT_EQ(model_->Orders().size(), 1u);
  EXPECT_GE(60 - 10 - model_->Orders()[0].secondsBeforeClose, 9.0);  // first seen at 1 s, bet at 9 s or later
}

TEST_F(RunnerTest, DelayGateKeepsKindsAndAccountsApart) {
  VirtualTime t;
  std::vector<std::string> lines;
  DelayGate gate(t, [&](std::string l) { lines.push_back(std::move(l)); });
  EXPECT_FALSE(gate.Allow("self", 12, "3494204", seconds(8), "随机投注 本期"));
  EXPECT_FALSE(gate.Allow("tg", 12, "3494204", seconds(8), "TG"));
  EXPECT_FALSE(gate.Allow("self", 13, "03494204", seconds(8), "x"));
  t.Advance(seconds(8));
  EXPECT_TRUE(gate.Allow("SELF ", 12, "03494204", seconds(8), "x"));
  EXPECT_TRUE(gate.Allow("self", 12, "3494204", seconds(0), "x"));
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "自动投注: 随机投注 本期首次检测到注单，8s 后下单");
  gate.ForgetAccount(12);
  EXPECT_EQ(gate.Size(), 1u);  // only account 13 is left
  EXPECT_FALSE(gate.Allow("self", 112, "1", std::chrono::seconds(90), "x"));
  EXPECT_NE(lines.back().find("1m30s"), std::string::npos);
}

TEST(TriggerModeText, AliasesAndDefaults) {
  struct Case {
    const char* text;
    TriggerMode want;
  } cases[] = {{"REALTIME", TriggerMode::Realtime}, {"  realtime ", TriggerMode::Realtime},
               {"realtime_bet", TriggerMode::Realtime}, {"实时注单", TriggerMode::Realtime},
               {"Delayed", TriggerMode::Delay},       {"延迟", TriggerMode::Delay},
               {"", TriggerMode::Window},             {"soon", TriggerMode::Window}};
  for (const auto& c : cases) EXPECT_EQ(parseBetTriggerMode(c.text), c.want) << c.text;
  EXPECT_EQ(TriggerModeFromComboIndex(-1), TriggerMode::Window);
  EXPECT_EQ(betTriggerDelaySeconds(TriggerMode::Window, 8).count(), 0);
  EXPECT_EQ(betTriggerDelaySeconds(TriggerMode::Delay, 8).count(), 8);
  for (auto [text, want] : std::vector<std::pair<const char*, int>>{
           {"", 5}, {" 8 ", 8}, {"0", 5}, {"-3", 5}, {"abc", 5}, {"7.5", 5}, {"121", 120}, {"99999999999999999999", 120}}) {
    EXPECT_EQ(parseBetBeforeCloseSec(text), want) << text;
  }
}

TEST_F(RunnerTest, AFailingRandomPlacerGetsThirteenAttemptsPerIssue) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  auto placer = usePlanePlacer({"main"});
  placer->failAlways = true;
  engine_->startBetRunner(id);
  run(seconds(30));
  EXPECT_EQ(placer->calls.load(), 13);
  EXPECT_EQ(host_.Count("随机投注本期仍缺盘面（重试 12 次后放弃）"), 1);
  EXPECT_EQ(host_.Count("随机投注失败"), 13);
}

TEST_F(RunnerTest, UnknownModeIsReportedOncePerIssueAndModesWithoutPlacerAreSkipped) {
  auto a = addAccount("tok-a", "lucky_mode");
  auto b = addAccount("tok-b", "ai_strategy");
  engine_->startBetRunner(a);
  engine_->startBetRunner(b);
  run(seconds(50));
  EXPECT_EQ(host_.Count("未知的投注方式"), 1);
  EXPECT_EQ(host_.Count("mode=\"lucky_mode\""), 1);
  EXPECT_EQ(host_.Count("方式未实现"), 1);
  EXPECT_EQ(model_->ConfirmRequests(), 0);
}

TEST_F(RunnerTest, RunnerEndsWhenTheAccountGoesOrStopsBetting) {
  auto a = addAccount("tok-a");
  auto b = addAccount("tok-b");
  usePlanePlacer({"main"});
  engine_->startBetRunner(a);
  engine_->startBetRunner(b);
  run(seconds(2));
  exec("DELETE FROM accounts WHERE id = " + std::to_string(a));
  exec("UPDATE accounts SET bet_status = 'paused' WHERE id = " + std::to_string(b));
  run(seconds(2));
  EXPECT_FALSE(engine_->betRunnerAlive(a));
  EXPECT_FALSE(engine_->betRunnerAlive(b));
  EXPECT_EQ(host_.Count("账号已不存在，协程退出 id=" + std::to_string(a)), 1);
  EXPECT_EQ(engine_->LiveTasks(), 0);
}

TEST_F(RunnerTest, NoSessionOrNoHostMeansNoRequestAtAll) {
  auto a = addAccount("");
  auto b = addAccount("tok-b");
  exec("UPDATE accounts SET url = 'not a url' WHERE id = " + std::to_string(b));
  usePlanePlacer({"main"});
  engine_->startBetRunner(a);
  engine_->startBetRunner(b);
  run(seconds(5));
  EXPECT_EQ(site_->Requests(), 0u);
}

TEST_F(RunnerTest, LostSessionOnTheIssueFetchMarksTheAccountAndEndsTheRunner) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  model_->SetSessionLost(true);
  engine_->startBetRunner(id);
  run(seconds(3));
  ASSERT_EQ(host_.SessionLost().size(), 1u);
  EXPECT_EQ(host_.SessionLost()[0], "GetCurrentInstall 返回会话失效");
  EXPECT_FALSE(engine_->betRunnerAlive(id));
  EXPECT_EQ(host_.Count("3 秒内未退出"), 0);  // the runner stopped itself without waiting
  EXPECT_EQ(q("SELECT connection_status FROM accounts WHERE id = " + std::to_string(id)), "disconnected");
}

TEST_F(RunnerTest, StopLossPausesTheAccountWithItsReason) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  exec("UPDATE accounts SET stop_loss_real = '100', quota_amount = '1000' WHERE id = " + std::to_string(id));
  engine_->startBetRunner(id);
  run(seconds(2));
  EXPECT_TRUE(engine_->betRunnerAlive(id));
  exec("UPDATE accounts SET quota_amount = '899.5' WHERE id = " + std::to_string(id));
  run(seconds(2));
  EXPECT_FALSE(engine_->betRunnerAlive(id));
  EXPECT_EQ(q("SELECT bet_status FROM accounts WHERE id = " + std::to_string(id)), "paused");
  auto reason = q("SELECT value FROM app_settings WHERE key = 'bet_pause_reason:" + std::to_string(id) + "'");
  EXPECT_EQ(reason.substr(0, reason.find('@')), "真实止损");
  EXPECT_TRUE(host_.IsPausedByRiskOrSchedule(id));
  EXPECT_EQ(host_.Count("触发止盈止损已暂停"), 1);
  EXPECT_EQ(host_.Count("3 秒内未退出"), 0);
  // The watchdog leaves a risk-paused account alone even when set running again.
  exec("UPDATE accounts SET bet_status = 'running' WHERE id = " + std::to_string(id));
  engine_->ensureBetRunnersAlive();
  EXPECT_FALSE(engine_->betRunnerAlive(id));
}

TEST_F(RunnerTest, ACrashInsideAPassPausesTheAccount) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  auto placer = usePlanePlacer({"main"});
  placer->hook = [](PlaceCall&) { throw std::runtime_error("bad plan"); };
  engine_->startBetRunner(id);
  run(seconds(3));
  EXPECT_FALSE(engine_->betRunnerAlive(id));
  EXPECT_EQ(q("SELECT bet_status FROM accounts WHERE id = " + std::to_string(id)), "paused");
  EXPECT_EQ(host_.Count("协程 panic 已恢复"), 1);
  auto reason = q("SELECT value FROM app_settings WHERE key = 'bet_pause_reason:" + std::to_string(id) + "'");
  EXPECT_EQ(reason.substr(0, reason.find('@')), "投注协程异常");
}

TEST_F(RunnerTest, RegistryStartStopsTheOldRunnerAndALateEndLeavesTheNewOne) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  auto placer = usePlanePlacer({"main"});
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> inPlacer{false};
  placer->hook = [&](PlaceCall&) {
    if (placer->calls.load() > 1) return;
    inPlacer = true;
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return release; });
  };
  placer->failAlways = true;
  engine_->startBetRunner(id);
  settle();
  clock_.Advance(seconds(1));
  auto until = std::chrono::steady_clock::now() + seconds(10);
  while (!inPlacer && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(2));
  ASSERT_TRUE(inPlacer);
  auto gen1 = engine_->runnerGeneration(id);
  // The old runner hangs in its placer: the start waits its bounded time, then goes on.
  engine_->startBetRunner(id);
  EXPECT_EQ(host_.Count("协程 3 秒内未退出"), 1);
  EXPECT_EQ(engine_->runnerGeneration(id), gen1 + 1);
  {
    std::lock_guard lk(m);
    release = true;
  }
  cv.notify_all();
  run(seconds(2));
  EXPECT_TRUE(engine_->betRunnerAlive(id));  // the late end of the old one left the new one registered
  engine_->stopBetRunner(id);
  EXPECT_FALSE(engine_->betRunnerAlive(id));
  engine_->startBetRunner(id);
  engine_->startBetRunner(id + 100);
  engine_->stopAllBetRunners();
  EXPECT_FALSE(engine_->betRunnerAlive(id));
  EXPECT_FALSE(engine_->betRunnerAlive(id + 100));
}

TEST_F(RunnerTest, OverlappingStartsAndAStopLeaveNothingRunning) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  // Starts come from several threads at once (watchdog, connect, start task, resume), with
  // stops among them; the last word is a stop.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if ((i + t) % 5 == 4) {
          engine_->stopBetRunner(id);
        } else {
          engine_->startBetRunner(id);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  engine_->stopBetRunner(id);
  EXPECT_FALSE(engine_->betRunnerAlive(id));
  // Every runner ever started has ended: none is left that no stop reaches.
  EXPECT_TRUE(waitFor([&] { return engine_->LiveTasks() == 0; })) << engine_->LiveTasks() << " runners left";
  run(seconds(3));
  EXPECT_EQ(site_->Requests(), 0u);
}

TEST_F(RunnerTest, StatsLoopRefreshesAtOnceAndTheWatchdogRestartsLostRunners) {
  auto a = addAccount("tok-a");
  auto b = addAccount("tok-b");
  auto c = addAccount("tok-c");
  exec("UPDATE accounts SET connection_status = 'disconnected' WHERE id = " + std::to_string(b));
  exec("UPDATE accounts SET bet_status = 'paused' WHERE id = " + std::to_string(c));
  usePlanePlacer({"main"});
  engine_->startBetStatsLoop();
  engine_->startBetStatsLoop();  // one loop only
  settle();
  EXPECT_EQ(host_.statRefreshes.load(), 1);
  EXPECT_FALSE(engine_->betRunnerAlive(a));
  host_.throwInStats = true;  // the first tick fails; the loop goes on
  clock_.Advance(seconds(15));
  settle();
  EXPECT_EQ(host_.Count("数据统计循环 panic，已恢复"), 1);
  EXPECT_FALSE(engine_->betRunnerAlive(a));
  clock_.Advance(seconds(15));
  settle();
  EXPECT_TRUE(engine_->betRunnerAlive(a));
  EXPECT_FALSE(engine_->betRunnerAlive(b));
  EXPECT_FALSE(engine_->betRunnerAlive(c));
  EXPECT_EQ(host_.Count("自检发现 id=" + std::to_string(a)), 1);
  engine_->stopBetStatsLoop();
  engine_->startBetStatsLoop();
  EXPECT_TRUE(waitFor([&] { return host_.statRefreshes.load() == 4; }));
}

}  // namespace
}  // namespace vo28::betting::testing

namespace vo28::betting::testing {
namespace {

TEST_F(RunnerTest, OddsAreRefreshedOnceAMinuteNearTheClose) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  std::atomic<int> refreshes{0};
  engine_->Steps().RefreshOdds = [&](const Context&, const api::Client&, std::string_view, std::string_view,
                                     std::string_view, const api::RequestOptions&, const model::Account&) {
    ++refreshes;
    RunnerSteps::OddsCounts c;
    c.Main = 42;
    c.SingleErr = Error::New("no single odds");
    return c;
  };
  engine_->startBetRunner(id);
  run(std::chrono::seconds(110));  // 120 s or less to the close from the start: at 1 s and 61 s
  EXPECT_EQ(refreshes.load(), 2);
  EXPECT_TRUE(waitFor([&] { return host_.Count("已自动刷新本地赔率 id=" + std::to_string(id) + " 盘口=A main=42项 single13=0项") == 2; }));
  EXPECT_EQ(model_->Orders().size(), 2u);
}

TEST_F(RunnerTest, SettlementRunsOncePerIssueUnlessDrawsOrRecordsWereWritten) {
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  std::atomic<int> settles{0};
  engine_->Steps().SettleSimRecords = [&](const Context&, std::int64_t, std::string_view) {
    ++settles;
    return Error();
  };
  engine_->startBetRunner(id);
  run(seconds(30));  // thirty passes of one issue, all before its betting window
  EXPECT_EQ(settles.load(), 1);
  // A draw written elsewhere (the window issue poll's hand-off) is settled at the next pass.
  exec("INSERT INTO lottery_draws (account_id, lottery_type, issue, open_result, lottery_date, draw_time) VALUES (" +
       std::to_string(id) + ", 'JND282', '3299990', '1,2,3', '2026-12-14', '2026-12-14 10:00:00')");
  run(seconds(2));
  EXPECT_EQ(settles.load(), 2);
  EXPECT_TRUE(model_->Orders().empty());
}

TEST_F(RunnerTest, SettlementErrorsAreLoggedAndThePassGoesOn) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  std::atomic<int> settles{0};
  engine_->Steps().SettleSimRecords = [&](const Context&, std::int64_t, std::string_view lt) {
    ++settles;
    EXPECT_EQ(lt, "JND282");
    return Error::New("disk full");
  };
  engine_->startBetRunner(id);
  run(std::chrono::seconds(3));
  EXPECT_EQ(settles.load(), 1);  // the issue is done after the first pass
  EXPECT_EQ(host_.Count("结算失败（倍投档位/止盈基准可能不更新）id=" + std::to_string(id) + " err=disk full"), 1);
  EXPECT_EQ(model_->Orders().size(), 1u);
}

}  // namespace
}  // namespace vo28::betting::testing

namespace vo28::betting::testing {
namespace {

TEST_F(RunnerTest, NothingIsSentOnceTheCloseHasPassedByTheLastAnswer) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  auto placer = usePlanePlacer({"main"});
  // The placer's own steps take past the close (the answer said 49 s).
  placer->hook = [&](PlaceCall& call) {
    if (placer->calls.load() == 1) clock_.Advance(std::chrono::seconds(call.SecondsToClose));
  };
  engine_->startBetRunner(id);
  run(std::chrono::seconds(2));
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  EXPECT_EQ(host_.Count("自动投注: 随机投注 本期已封盘（期号=3300000），不再发送"), 1);
}

TEST_F(RunnerTest, RealtimeWaitsForThePreviousIssueToBeSettled) {
  host_.mode = TriggerMode::Realtime;
  auto id = addAccount("tok-a");
  usePlanePlacer({"main"});
  std::atomic<bool> open{true};
  engine_->Steps().PreviousIssueUnsettled = [&](const Context&, std::int64_t, std::string_view, std::string_view issue,
                                                std::string_view) -> Result<std::pair<bool, std::string>> {
    return std::make_pair(open.load(), std::to_string(std::stoll(std::string(issue)) - 1));
  };
  engine_->startBetRunner(id);
  run(std::chrono::seconds(5));
  EXPECT_EQ(host_.Count("等上一期结算再下单 id=" + std::to_string(id) + " 上一期=3299999 未结 本期=3300000"), 1);
  EXPECT_EQ(model_->ConfirmRequests(), 0);
  open = false;
  run(std::chrono::seconds(2));
  EXPECT_EQ(model_->ConfirmRequests(), 1);
}

}  // namespace
}  // namespace vo28::betting::testing

namespace vo28::betting::testing {
namespace {

// A bet that leaves after the send window (V to V-1.5 s before the close) still goes while the
// issue is open, and the console names how late it was; one sent in time says nothing, and
// the other trigger modes have no window to miss.
TEST_F(RunnerTest, ASendAfterTheWindowGoesAndIsNamed) {
  struct Case {
    TriggerMode mode;
    milliseconds slow;  // what the placer's own steps take before the send
    seconds runFor;     // up to the first issue's bet, not the next one's
    int lateLines;
  };
  const Case cases[] = {
      {TriggerMode::Window, milliseconds(0), seconds(55), 0},
      {TriggerMode::Window, milliseconds(2500), seconds(55), 1},
      {TriggerMode::Realtime, milliseconds(2500), seconds(10), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.mode) << " " << c.slow.count());
    dropEngine();
    makeEngine();
    host_.mode = c.mode;
    const int before = host_.Count("下单晚于设定时机");
    const int sentBefore = model_->ConfirmRequests();
    auto id = addAccount("tok-" + std::to_string(c.slow.count()) + std::to_string(static_cast<int>(c.mode)));
    auto placer = usePlanePlacer({"main"});
    placer->hook = [&, slow = c.slow](PlaceCall&) {
      if (placer->calls.load() == 1) clock_.Advance(slow);
    };
    engine_->startBetRunner(id);
    run(c.runFor);
    EXPECT_EQ(model_->ConfirmRequests() - sentBefore, 1);
    EXPECT_EQ(host_.Count("下单晚于设定时机") - before, c.lateLines);
    if (c.lateLines) {
      EXPECT_EQ(host_.Count("（最迟应在距封盘 3.5 秒时发出）"), 1);
    }
  }
}

}  // namespace
}  // namespace vo28::betting::testing

namespace vo28::betting::testing {
namespace {

// The confirm form names no issue: the site books an order into whichever issue is open when
// it arrives. A current-issue answer read late (the pass's wake comes long after the site
// answered, as on a busy machine) must not make the runner believe the issue is still open:
// the close is reckoned from when the question left, so nothing reaches the site for an issue
// that closed meanwhile, its claim is never placed, and the next issue is bet once.
TEST_F(RunnerTest, AnAnswerReadLateSendsNothingPastTheClose) {
  struct Case {
    const char* name;
    seconds readLate;  // from the site's answer to the pass reading it
  };
  const Case cases[] = {
      {"read after the next issue opened", seconds(16)},
      {"read within the last second before the close", seconds(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renewEngine();
    const std::string token = "tok-late-" + std::to_string(c.readLate.count());
    // The first answer that leaves the window's seconds (5) reaches the pass `readLate` after
    // the site gave it.
    std::atomic<bool> armed{true};
    testkit::FaultSite late([&](const testkit::RawRequest& r) {
      auto a = model_->Handler()(r);
      if (r.path == "/PlaceBet/GetCurrentInstall" && model_->SecondsToClose(clock_.SteadyNow() - origin_) <= 5 &&
          armed.exchange(false)) {
        clock_.Advance(c.readLate);
      }
      return a;
    });
    ASSERT_TRUE(late.Ok());
    auto id = addAccount(token);
    exec("UPDATE accounts SET url = '" + late.URL() + "' WHERE id = " + std::to_string(id));
    usePlanePlacer({"main"});
    const auto t0 = siteSeconds();
    const auto issueStart = std::ceil(t0 / 60) * 60;  // an issue closing 50 s after it opens
    const std::string first = std::to_string(model_->IssueAt(seconds(static_cast<std::int64_t>(issueStart) + 1)));
    const std::string next = std::to_string(std::stoll(first) + 1);
    run(milliseconds(static_cast<int>((issueStart + 30 - t0) * 1000)));
    engine_->startBetRunner(id);
    run(seconds(90));  // past the next issue's close
    engine_->stopBetRunner(id);
    settle();
    ASSERT_FALSE(armed.load()) << "no answer was read late";
    std::map<std::string, int> booked;
    for (const auto& o : model_->Orders()) {
      if (o.token == token) ++booked[o.issue];
    }
    EXPECT_EQ(booked[first], 0) << "nothing left for the issue whose answer came too late";
    EXPECT_EQ(booked[next], 1) << "the next issue is bet once";
    const auto state = q("SELECT COALESCE(MAX(state), '') FROM bet_send_records WHERE account_id = " +
                         std::to_string(id) + " AND issue = '" + first + "'");
    EXPECT_NE(state, "placed");
    EXPECT_NE(state, "unknown");
    std::lock_guard lk(host_.mu);
    EXPECT_EQ(std::count(host_.missed.begin(), host_.missed.end(),
                         std::to_string(id) + " " + first + " 已封盘，来不及发送"),
              1);
  }
}

}  // namespace
}  // namespace vo28::betting::testing
