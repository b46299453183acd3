// The start-up resume of the connected accounts: place-bet page, poller, odds, one task per
// account on the pollers' pool.
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>

#include "accounts/engine.h"
#include "api/placebet.h"

namespace vo28::accounts {

namespace {

// What the resume has left to do, and who is at work. Under `mu`.
struct ResumeRun {
  std::vector<ResumeAccount> accounts;
  Scheduler* sched = nullptr;
  // The step of one account: its page and poller, or its odds.
  std::function<void(const ResumeAccount&, bool page)> step;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::size_t> pages;  // accounts whose page and poller come next
  std::deque<std::size_t> odds;   // accounts whose odds sync comes next (after the pages)
  int turns = 0;                  // accounts that may begin now
  int alive = 0;                  // tasks posted and not ended (run or dropped)
  bool stopped = false;
};

// The end of a task's closure, run or dropped by a pool that shuts down.
struct TaskEnd {
  explicit TaskEnd(std::shared_ptr<ResumeRun> r) : run(std::move(r)) {}
  TaskEnd(const TaskEnd&) = delete;
  TaskEnd& operator=(const TaskEnd&) = delete;
  ~TaskEnd() {
    {
      std::lock_guard lk(run->mu);
      --run->alive;
    }
    run->cv.notify_all();
  }
  std::shared_ptr<ResumeRun> run;
};

// Hands the free turns to the next accounts, every page before any odds. A task gives its
// turn back when its step ends or kResumeTurn after it began, whichever comes first: a step
// that waits out its time-out keeps its own connection, not the place of those behind it.
void dispatch(const std::shared_ptr<ResumeRun>& run) {
  std::lock_guard lk(run->mu);
  while (run->turns > 0 && !run->stopped) {
    const bool page = !run->pages.empty();
    if (!page && run->odds.empty()) break;
    auto& queue = page ? run->pages : run->odds;
    const std::size_t i = queue.front();
    queue.pop_front();
    --run->turns;
    ++run->alive;
    run->sched->Post([run, i, page, end = std::make_shared<TaskEnd>(run)] {
      auto given = std::make_shared<std::atomic<bool>>(false);
      auto giveBack = [run, given] {
        if (given->exchange(true)) return;
        {
          std::lock_guard lk(run->mu);
          ++run->turns;
        }
        dispatch(run);
      };
      run->sched->WakeAt(run->sched->Time().SteadyNow() + Engine::kResumeTurn, giveBack);
      run->step(run->accounts[i], page);
      if (page) {
        std::lock_guard lk(run->mu);
        run->odds.push_back(i);
      }
      giveBack();
      dispatch(run);  // the odds just queued, when the turn went back earlier
    });
  }
}

}  // namespace

void Engine::resumePollers(std::vector<ResumeAccount> accounts, std::stop_token stop) {
  if (accounts.empty()) return;
  auto run = std::make_shared<ResumeRun>();
  run->accounts = std::move(accounts);
  run->sched = &sched_;
  for (std::size_t i = 0; i < run->accounts.size(); ++i) run->pages.push_back(i);
  run->turns = std::max(1, opts_.ResumeAtOnce);
  auto [reqCtx, cancel] = WithCancel(Context::Background());
  run->step = [this, reqCtx, stop](const ResumeAccount& r, bool page) {
    if (stop.stop_requested()) return;
    if (!page) {
      auto [octx, ocancel] = WithTimeout(Context::Background(ts_), kResumeOddsLimit);
      std::stop_callback onStop(stop, ocancel);
      host_.autoSyncAccountOdds(octx, r.ID, r.Username, r.LotteryType, r.Handicap);
      ocancel();
      return;
    }
    logf("恢复轮询: id={} username={}", r.ID, r.LogName);
    auto res = api::OpenPlaceBetIndex(r.Client, reqCtx, r.Base, r.LotteryType, r.Handicap, r.Options);
    if (!res.ok()) {
      logf("恢复盘口页: id={} err={}", r.ID, res.err.message());
    } else {
      logf("恢复盘口页: id={} status={}", r.ID, res.value.status);
    }
    if (stop.stop_requested()) return;
    startQueryPolling(r.ID, r.Username, r.LotteryType, r.Handicap, r.Client, r.Base, r.Options);
  };
  std::stop_callback onStop(stop, [run, cancel] {
    {
      std::lock_guard lk(run->mu);
      run->stopped = true;
    }
    cancel();
    run->cv.notify_all();
  });
  dispatch(run);
  std::unique_lock lk(run->mu);
  run->cv.wait(lk, [&] {
    return run->alive == 0 && (run->stopped || (run->pages.empty() && run->odds.empty()));
  });
  lk.unlock();
  cancel();
}

}  // namespace vo28::accounts
