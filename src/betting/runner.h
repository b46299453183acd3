#pragma once
// The bet runners: one background task per betting account that wakes once a second, reads
// the account, asks the member site for the current issue, applies the double-bet guard, the
// draw sync, the settlement of simulated records and the take-profit/stop-loss check, waits
// for the moment of the trigger mode and hands the issue to the placer of the bet mode. The
// engine also owns the runner registry, the statistics loop with the runner watchdog, the
// claim watches beside the runners (open claims looked up whether or not a runner runs) and
// the window-wide state the runners share (placed set, delay gate, baselines, send records).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/current_install.h"
#include "api/http_client.h"
#include "api/site_request.h"
#include "betting/bet_guards.h"
#include "betting/claim_watch.h"
#include "betting/confirm_bet.h"
#include "betting/draw_sync.h"
#include "betting/pause.h"
#include "betting/placed_set.h"
#include "betting/risk.h"
#include "betting/runner_host.h"
#include "betting/send_ledger.h"
#include "betting/steps.h"
#include "betting/trigger.h"
#include "core/context.h"
#include "core/format.h"
#include "core/scheduler.h"
#include "model/account.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "repo/lottery_draw.h"

namespace vo28::betting {

// How long the send window of the window mode lasts: bets go between V and V-1.5 s before the
// close (never past the leave margin); one sent later is named.
inline constexpr std::chrono::milliseconds kSendWindowSpan{1500};

// The seconds before the close the window mode aims at for a setting of V: V itself, but never
// less than `kLeaveMargin` and one second. A site counts its seconds rounded up, so a count of 1
// may mean a close already within the margin, where no bet leaves any more: the latest count
// worth acting on is the margin's seconds and one.
inline constexpr int windowTargetSeconds(int v) {
  constexpr int least = static_cast<int>(kLeaveMargin.count()) + 1;
  return v < least ? least : v;
}

// What a placer gets for one issue.
struct PlaceCall {
  const Context& Ctx;
  const api::Client& Client;
  std::string Base;
  std::string LotteryType;
  std::string Pan;
  api::RequestOptions Options;
  model::Account Account;
  std::string Issue;  // the site's issue, trimmed
  std::int64_t SecondsToClose = 0;
  // The close of the issue by the last current-issue answer; hand it to the confirm-bet step.
  std::optional<SteadyTime> CloseAt;
  // In the window mode, the last moment of the send window; hand it to the confirm-bet step.
  std::optional<SteadyTime> SendBy;

  // Whether the close has come (on the context's clock): from then on nothing is sent, and a
  // simulated account records nothing either.
  bool PastClose() const { return CloseAt && Ctx.Time().SteadyNow() >= *CloseAt; }
};

// What a placer returns when a simulated pass reached the close before recording anything.
inline Error ClosedIssueError(std::string_view issue) {
  return Error::New("本期已封盘（期号=" + std::string(TrimSpace(issue)) + "），不再记录模拟投注");
}

// The placer of one bet mode. Real bets go through the engine's confirm-bet step, which
// marks the placed set and the send records.
class Placer {
 public:
  virtual ~Placer() = default;
  virtual Error PlaceOne(PlaceCall& call) = 0;
  // Planes that must all be placed for an issue to count as done; none: the issue as a whole.
  virtual std::vector<std::string> RequiredPlanes(const model::Account&) { return {}; }
};

// Steps of neighbouring modules that the pass runs when they are set.
struct RunnerSteps {
  // Settles the account's simulated records of the lottery type.
  std::function<Error(const Context&, std::int64_t id, std::string_view lotteryType)> SettleSimRecords;
  // Fetches and stores the odds of both planes: (count main, count single13, error main,
  // error single13).
  struct OddsCounts {
    int Main = 0, Single = 0;
    Error MainErr, SingleErr;
  };
  std::function<OddsCounts(const Context&, const api::Client&, std::string_view base, std::string_view lotteryType,
                           std::string_view pan, const api::RequestOptions&, const model::Account&)>
      RefreshOdds;
  // Whether the orders of the issue before `issue` are still without draw: (open, previous issue).
  std::function<Result<std::pair<bool, std::string>>(const Context&, std::int64_t id, std::string_view lotteryType,
                                                     std::string_view issue, std::string_view betEnv)>
      PreviousIssueUnsettled;
};

struct EngineDeps {
  db::DB* DB = nullptr;
  repo::AccountRepository* Accounts = nullptr;
  repo::AppSettingRepository* Settings = nullptr;
  repo::LotteryDrawRepository* Draws = nullptr;
  RunnerHost* Host = nullptr;
  TimeSource* Time = nullptr;
  // How long a stop from outside waits for the runner's end.
  std::chrono::milliseconds StopWait{3000};
  // How long the odds refresh of a pass may hold the pass.
  std::chrono::milliseconds OddsWait{8000};
  // The overall time-out of the runners' site clients.
  std::chrono::milliseconds ClientTimeout{std::chrono::duration_cast<std::chrono::milliseconds>(api::kClientTimeout)};
};

class BetEngine {
 public:
  explicit BetEngine(EngineDeps d);
  ~BetEngine();
  BetEngine(const BetEngine&) = delete;
  BetEngine& operator=(const BetEngine&) = delete;

  // Registry.
  void startBetRunner(std::int64_t id);
  void stopBetRunner(std::int64_t id);
  void stopAllBetRunners();
  bool betRunnerAlive(std::int64_t id);
  std::uint64_t runnerGeneration(std::int64_t id);
  // Runner and statistics tasks that have not ended yet (tests wait on them).
  int LiveTasks();
  // The pool the runners' passes, the statistics loop and the odds refreshes run on.
  Scheduler& Sched() { return sched_; }
  // Shutdown: no send starts any more; placers in flight finish (their order-log writes
  // included) within `limit`; then every runner is cancelled and awaited within `limit`.
  void Shutdown(std::chrono::milliseconds limit);

  void RegisterPlacer(std::string mode, std::shared_ptr<Placer> placer);
  // Takes the order log and the settlement rules from the shared bet steps: the items an
  // unknown outcome is found to hold go to the order log, and the local real profit settles
  // each order with the rules of its own lottery type.
  void UseBetSteps(BetSteps& steps);
  RunnerSteps& Steps() { return steps_; }

  // Shared services.
  PlacedSet& Placed() { return placed_; }
  SendLedger& Ledger() { return ledger_; }
  BetGuards& Guards() { return guards_; }
  ConfirmBetStep& Confirm() { return confirm_; }
  DelayGate& Delay() { return delay_; }
  RiskMonitor& Risk() { return risk_; }
  DrawSync& Draws() { return drawSync_; }
  PlanReset& Reset() { return reset_; }
  RunnerHost& Host() { return *d_.Host; }

  // Claim watches (claim_watch.h): one per account with open claims, on the engine's pool,
  // whether or not its runner runs; it ends once every claim of its account is settled.
  // At the window's start: a watch for every account with open claims, each looking all of
  // them up at once with the account's own client, side by side.
  void WatchOpenClaims(const Context& ctx);
  // Watches the account's open claims (a send left one open, a runner starts); `lookAll`: its
  // next step looks every one up at once.
  void WatchClaims(std::int64_t id, bool lookAll);
  // Looks every account's open claims up once, accounts side by side, as a watch's first step
  // does, and returns when all are done (no watch is left behind).
  void ReconcileOpenClaims(const Context& ctx);
  // Claim watches alive.
  int ClaimWatches();

  // Statistics loop and runner watchdog.
  void startBetStatsLoop();
  void stopBetStatsLoop();
  void ensureBetRunnersAlive();

  // Writes `paused` and the reason (and the risk-paused mark when asked); used by the
  // runner's risk pause and crash handling.
  void pauseAccount(std::int64_t id, std::string_view reason, bool riskPaused);

 private:
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool closed = false;
    void Close();
    bool Wait(std::chrono::milliseconds limit);
  };
  struct RunState;
  // Pass: the pass is over; Loop: the runner ends; Wait: the pass goes on at the runner's
  // `resumeAt` (the window wait), holding no worker meanwhile.
  enum class PassEnd { Pass, Loop, Wait };
  struct Pending;

  // One step of a runner's loop: a pass at its tick, or the rest of a pass after its wait.
  LoopStep runnerStep(const Context& ctx, RunState& st);
  PassEnd pass(const Context& ctx, RunState& st);
  // The rest of a pass after the window wait.
  PassEnd resume(const Context& ctx, RunState& st);
  // The issue's double-bet guard: a PassEnd when the issue is taken (or the guard failed).
  std::optional<PassEnd> issueGuard(const Context& ctx, RunState& st, const std::shared_ptr<Placer>& placer,
                                    const std::string& L, const std::string& N);
  PassEnd timingGate(const Context& ctx, RunState& st, api::CurrentInstall& ci, TriggerMode mode, int v,
                     const std::string& betMode, const std::string& L, const std::string& N);
  // The window wait's second look at the current issue: a PassEnd when the pass stops there.
  std::optional<PassEnd> windowRecheck(const Context& ctx, RunState& st, api::CurrentInstall& ci, int v,
                                       const std::string& L, const std::string& N);
  // The timing gate's steps after the window wait.
  PassEnd gateRest(const Context& ctx, RunState& st, api::CurrentInstall& ci, TriggerMode mode, int v,
                   const std::string& betMode, const std::string& L, const std::string& N);
  void refreshOdds(const Context& ctx, RunState& st);
  struct Watch;
  LoopStep watchStep(const Context& ctx, Watch& w);
  ClaimWatch::Env watchEnv();
  PassEnd dispatch(const Context& ctx, RunState& st, const std::string& mode, const api::CurrentInstall& ci,
                   const std::string& L, const std::string& N);
  std::shared_ptr<Placer> placerFor(const std::string& mode);

  EngineDeps d_;
  TimeSource& ts_;
  // Destroyed after everything its tasks use: every loop has ended before (see the destructor).
  Scheduler sched_;
  Context bg_;
  PlacedSet placed_;
  SendLedger ledger_;
  BetGuards guards_;
  SendGate sendGate_;
  SendGate dispatchGate_;
  ConfirmBetStep confirm_;
  DelayGate delay_;
  RiskMonitor risk_;
  DrawSync drawSync_;
  PlanReset reset_;
  RunnerSteps steps_;

  std::mutex placersMu_;
  std::map<std::string, std::shared_ptr<Placer>> placers_;

  // Start and stop of one account run one at a time under the account's own lock, so two
  // overlapping starts never leave a runner that no stop reaches.
  struct LifecycleHold {
    std::shared_ptr<std::mutex> mu;  // declared first: released after the lock
    std::unique_lock<std::mutex> lock;
  };
  LifecycleHold holdLifecycle(std::int64_t id);
  // Cancels the registered runner of `id` and waits for its end (not from inside it).
  void stopRegistered(std::int64_t id);
  // Whether `gen` is still the registered runner of `id`.
  bool isCurrentRunner(std::int64_t id, std::uint64_t gen);

  std::mutex betRunMu_;
  std::map<std::int64_t, std::shared_ptr<std::mutex>> betRunLifecycle_;
  std::map<std::int64_t, CancelFunc> betRunCancels_;
  std::map<std::int64_t, std::uint64_t> betRunGen_;
  std::map<std::int64_t, std::shared_ptr<Done>> betRunDone_;
  std::vector<std::shared_ptr<Done>> allDone_;
  std::optional<SteadyTime> lastRunnerWatchdog_;

  std::mutex statsMu_;
  CancelFunc statsCancel_;
  std::shared_ptr<Done> statsDone_;
  std::vector<std::shared_ptr<Done>> statsDones_;  // every loop task ever started (statsMu_)

  // The claim watches by account; their loops run on `watchCtx_`, which the shutdown ends.
  std::mutex watchMu_;
  std::map<std::int64_t, std::shared_ptr<Watch>> watches_;
  std::vector<std::shared_ptr<Done>> watchDones_;  // every watch loop not known ended
  bool watchesClosed_ = false;
  Context watchCtx_ = Context::Background();
  CancelFunc watchCancel_;
  SaidOnce tooOldSaid_;

  // Background odds refreshes may outlive the pass that started them, not the engine.
  Context life_ = Context::Background();
  CancelFunc lifeCancel_;
  std::mutex oddsMu_;
  std::vector<std::shared_ptr<Done>> oddsDones_;
};

}  // namespace vo28::betting
