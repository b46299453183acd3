#pragma once
// The bet-runner test bench: a migrated database, a fake window host, the betting side of a
// member site on a virtual clock (tests/kit/bet_site_model.h served by FaultSite), the
// engine, and a placer written for the tests that bets one item per plane.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "betting/host.h"
#include "betting/runner.h"
#include "betting/steps.h"
#include "db/db.h"
#include "kit/bet_site_model.h"
#include "kit/fault_site.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "repo/lottery_draw.h"
#include "repo/repo_testing.h"

namespace vo28::betting::testing {

class FakeRunnerHost : public RunnerHost, public Host {
 public:
  // RunnerHost
  void Log(std::string line) override {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lk(mu);
      logs.push_back(line);
      hook = onLog;
    }
    if (hook) hook(line);
  }
  // Runs for every line logged, outside the host's lock (a test's clock step at a given line).
  std::function<void(const std::string&)> onLog;
  void RequestReloadAccounts() override { ++reloads; }
  void RequestCurrentIssueRefresh() override { ++issueRefreshes; }
  void RefreshBetStats() override {
    ++statRefreshes;
    if (throwInStats.exchange(false)) throw std::runtime_error("boom");
  }
  void MarkSessionInvalid(const Context& ctx, std::string_view reason, const model::Account& acc) override {
    {
      std::lock_guard lk(mu);
      sessionLost.push_back(std::string(reason));
    }
    if (db) (void)db->Exec(ctx, "UPDATE accounts SET connection_status = 'disconnected' WHERE id = ?", {acc.ID});
    if (engine) engine->stopBetRunner(acc.ID);
  }
  TriggerMode BetTriggerMode() override { return mode.load(); }
  int BetBeforeCloseSeconds() override { return seconds.load(); }
  void MarkRiskPaused(std::int64_t id) override {
    std::lock_guard lk(mu);
    riskPaused.insert(id);
  }
  bool IsPausedByRiskOrSchedule(std::int64_t id) override {
    std::lock_guard lk(mu);
    return riskPaused.count(id) > 0;
  }
  bool WindowReady() override { return true; }
  void BetMissed(std::int64_t id, std::string issue, std::string why) override {
    std::lock_guard lk(mu);
    missed.push_back(std::to_string(id) + " " + issue + " " + why);
  }
  void BetTaken(std::int64_t id, std::string issue) override {
    std::lock_guard lk(mu);
    taken.push_back(std::to_string(id) + " " + issue);
  }
  // "id issue why" per miss, "id issue" per bet taken.
  std::vector<std::string> missed, taken;
  // Host (the shared bet steps)
  void logf(std::string_view line) override { Log(std::string(line)); }
  void syncCurrentIssueOrdersOnce() override {}
  void refreshAccountBetStats() override {}
  void scheduleFollowReportRefresh() override {}
  void markAccountSessionInvalid(const model::Account& a, std::string_view reason) override {
    MarkSessionInvalid(Context::Background(), reason, a);
  }

  std::vector<std::string> Logs() {
    std::lock_guard lk(mu);
    return logs;
  }
  int Count(std::string_view part) {
    int n = 0;
    for (const auto& l : Logs()) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> SessionLost() {
    std::lock_guard lk(mu);
    return sessionLost;
  }

  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<std::string> sessionLost;
  std::set<std::int64_t> riskPaused;
  std::atomic<int> reloads{0}, issueRefreshes{0}, statRefreshes{0};
  std::atomic<bool> throwInStats{false};
  std::atomic<TriggerMode> mode{TriggerMode::Window};
  std::atomic<int> seconds{5};
  db::DB* db = nullptr;
  BetEngine* engine = nullptr;
};

// Bets one item per plane of its list through the confirm-bet step, after the per-plane
// guard; writes the order log for what the site took.
class PlanePlacer : public Placer {
 public:
  PlanePlacer(BetEngine& e, BetSteps& steps, std::vector<std::string> planes)
      : engine_(e), steps_(steps), planes_(std::move(planes)) {}

  Error PlaceOne(PlaceCall& call) override {
    ++calls;
    if (hook) hook(call);
    if (failAlways) return Error::New("plan failed");
    Error last;
    for (const auto& plane : planes_) {
      auto placed = engine_.Guards().betIssuePlacedE(call.Ctx, call.LotteryType, call.Issue, plane, call.Account);
      if (placed.err) return placed.err;
      if (placed.value) continue;
      ConfirmBetInput in;
      in.Account = call.Account;
      in.Options = call.Options;
      in.Issue = call.Issue;
      in.Plane = plane;
      in.CloseAt = call.CloseAt;
      in.SendBy = call.SendBy;
      in.Request.LotteryType = call.LotteryType;
      in.Request.GT = "ga";
      in.Request.BetData = {plane == "main" ? api::ConfirmBetItem{"10", "DX1", "1.98"}
                                            : api::ConfirmBetItem{"10", "B1QH5", "9.8"}};
      auto out = engine_.Confirm().confirmBetLogged(call.Ctx, call.Client, call.Base, "自动投注: 随机投注", in);
      {
        std::lock_guard lk(mu);
        outcomes.push_back(out.Outcome);
      }
      if (out.Outcome == SendOutcome::Placed) {
        // The order log is written whatever became of the runner meanwhile.
        auto e = steps_.saveAIAutoBetOrdersMeta(Context::Background(), call.Account.ID, call.LotteryType, call.Issue,
                                                "real", "", "", in.Request.BetData);
        if (e) return e;
        continue;
      }
      last = out.Err ? out.Err : Error::New(out.Result.Message);
    }
    return last;
  }
  std::vector<std::string> RequiredPlanes(const model::Account&) override { return planes_; }

  std::vector<SendOutcome> Outcomes() {
    std::lock_guard lk(mu);
    return outcomes;
  }

  std::atomic<int> calls{0};
  std::atomic<bool> failAlways{false};
  std::function<void(PlaceCall&)> hook;

 private:
  BetEngine& engine_;
  BetSteps& steps_;
  std::vector<std::string> planes_;
  std::mutex mu;
  std::vector<SendOutcome> outcomes;
};

class RunnerTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    origin_ = clock_.SteadyNow();
    model_ = std::make_unique<testkit::BetSiteModel>([this] { return clock_.SteadyNow() - origin_; });
    site_ = std::make_unique<testkit::FaultSite>(model_->Handler());
    ASSERT_TRUE(site_->Ok());
    accounts_ = std::make_unique<repo::AccountRepository>(*db_);
    settings_ = std::make_unique<repo::AppSettingRepository>(*db_);
    draws_ = std::make_unique<repo::LotteryDrawRepository>(*db_);
    host_.db = db_.get();
    makeEngine();
  }
  void TearDown() override {
    dropEngine();
    site_->Stop();
    RepoTest::TearDown();
  }

  void makeEngine(db::DB* db = nullptr, repo::AccountRepository* accounts = nullptr) {
    EngineDeps d;
    d.DB = db ? db : db_.get();
    d.Accounts = accounts ? accounts : accounts_.get();
    d.Settings = settings_.get();
    d.Draws = draws_.get();
    d.Host = &host_;
    d.Time = &clock_;
    d.StopWait = std::chrono::milliseconds(300);
    d.ClientTimeout = clientTimeout_;
    engine_ = std::make_unique<BetEngine>(d);
    steps_ = std::make_unique<BetSteps>(d.DB, d.Accounts, settings_.get(), host_, clock_);
    engine_->UseBetSteps(*steps_);
    host_.engine = engine_.get();
  }
  void dropEngine() {
    host_.engine = nullptr;
    if (engine_) engine_->stopAllBetRunners();
    engine_.reset();
    steps_.reset();
  }
  // A fresh engine for the next case of a table, with no misses named yet.
  void renewEngine() {
    dropEngine();
    makeEngine();
    std::lock_guard lk(host_.mu);
    host_.missed.clear();
  }

  std::int64_t addAccount(const std::string& token, const std::string& mode = "random_bet",
                          const std::string& env = "real") {
    model::Account a;
    a.Username = "member-" + token;
    a.Password = "secret";
    a.URL = site_->URL();
    a.LotteryType = "JND282";
    a.Pan = "A";
    a.BetMode = mode;
    a.BetEnv = env;
    auto id = accounts_->Insert(ctx_, a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    exec("UPDATE accounts SET token = '" + token + "', bet_status = 'running', connection_status = 'connected' "
         "WHERE id = " + std::to_string(id.value));
    return id.value;
  }
  std::shared_ptr<PlanePlacer> usePlanePlacer(std::vector<std::string> planes, const std::string& mode = "random_bet") {
    auto p = std::make_shared<PlanePlacer>(*engine_, *steps_, std::move(planes));
    engine_->RegisterPlacer(mode, p);
    return p;
  }

  // Waits until no engine task is queued or running on the engine's pool: every runner and
  // the statistics loop wait for their next time on the virtual clock.
  void settle() {
    if (!engine_->Sched().WaitQuiet(0, std::chrono::seconds(20))) FAIL() << "engine tasks did not settle";
  }
  // Moves virtual time forward in steps, letting the tasks run after each.
  void run(std::chrono::milliseconds d, std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    settle();
    for (std::chrono::milliseconds t{0}; t < d; t += step) {
      clock_.Advance(step);
      settle();
    }
  }
  // Polls a condition in real time (generous bound) for what no clock step announces.
  static bool waitFor(const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
  }
  // Seconds since the site's origin.
  double siteSeconds() { return std::chrono::duration<double>(clock_.SteadyNow() - origin_).count(); }
  std::string issueNow() { return std::to_string(model_->IssueAt(clock_.SteadyNow() - origin_)); }
  // Every (token, issue, plane) reached the site at most once.
  void expectNoDoubleBet() {
    std::map<std::string, int> seen;
    for (const auto& o : model_->Orders()) {
      auto k = o.token + "|" + o.issue + "|" + o.plane;
      EXPECT_EQ(++seen[k], 1) << "double bet " << k;
    }
  }

  // The time-out of the engine's site clients (real time).
  std::chrono::milliseconds clientTimeout_{1500};
  VirtualTime clock_;
  SteadyTime origin_;
  FakeRunnerHost host_;
  std::unique_ptr<testkit::BetSiteModel> model_;
  std::unique_ptr<testkit::FaultSite> site_;
  std::unique_ptr<repo::AccountRepository> accounts_;
  std::unique_ptr<repo::AppSettingRepository> settings_;
  std::unique_ptr<repo::LotteryDrawRepository> draws_;
  std::unique_ptr<BetEngine> engine_;
  std::unique_ptr<BetSteps> steps_;
};

}  // namespace vo28::betting::testing
