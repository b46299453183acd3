#include "core/scheduler.h"

#include "core/fiber.h"
#include "core/parker.h"
#include "core/spin_mutex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <vector>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vo28 {

// The pool. Workers and timer callbacks hold it by shared pointer, so a late timer or a worker
// that is still returning never touches freed memory.
//
// Two locks: `tmu` for the timer queue and `mu` for the pool. Hundreds of loops re-arm their
// timers every second while workers take and finish tasks; one lock for both made them wait
// on each other. A task posted while a worker is idle goes straight to that worker, which is
// woken after the lock is released, so it never wakes only to wait for the lock.
struct Scheduler::Core : std::enable_shared_from_this<Core> {
  Core(TimeSource& t, Options o)
      : ts(t), opts(o), slack(&t == &SystemTime() ? std::chrono::nanoseconds(o.TimerSlack) : std::chrono::nanoseconds(0)) {}

  // A woken worker runs up to this many tasks of one batch, one after the other: a pass runs
  // a fraction of a millisecond before it waits for an answer, less than waking a worker for it.
  static constexpr std::size_t kTasksPerWake = 4;

  using TimerMap = std::multimap<SteadyTime, std::pair<std::uint64_t, std::function<void()>>>;

  // --- the timer queue: one thread sleeps on the clock until the earliest entry is due ---
  std::uint64_t schedule(SteadyTime when, std::function<void()> fn) {
    std::lock_guard lk(tmu);
    const auto id = nextTimer++;
    auto it = timers.emplace(when, std::make_pair(id, std::move(fn)));
    timerByID.emplace(id, it);
    if (sleepStop && when + slack < sleepUntil) {
      sleepStop->request_stop();
    } else if (timers.size() == 1) {
      timerCv.notify_one();
    }
    return id;
  }

  bool cancel(std::uint64_t id) {
    std::lock_guard lk(tmu);
    auto at = timerByID.find(id);
    if (at == timerByID.end()) return false;
    timers.erase(at->second);
    timerByID.erase(at);
    return true;
  }

  // Whether an entry of the timer queue is due and not yet handed to the pool.
  bool timerDueLocked() { return !timers.empty() && timers.begin()->first <= ts.SteadyNow(); }

  void timerLoop(std::stop_token st) {
    std::unique_lock lk(tmu);
    std::vector<std::function<void()>> due;
    while (!st.stop_requested()) {
      if (timers.empty()) {
        timerCv.wait(lk, st, [&] { return !timers.empty(); });
        continue;
      }
      const auto when = timers.begin()->first + slack;
      if (ts.SteadyNow() < when) {
        std::stop_source wake;
        std::stop_callback onEnd(st, [&wake] { wake.request_stop(); });
        sleepStop = &wake;
        sleepUntil = when;
        lk.unlock();
        ts.SleepUntil(when, wake.get_token());
        lk.lock();
        sleepStop = nullptr;
        continue;
      }
      const auto now = ts.SteadyNow();
      while (!timers.empty() && timers.begin()->first <= now) {
        due.push_back(std::move(timers.begin()->second.second));
        timerByID.erase(timers.begin()->second.first);
        timers.erase(timers.begin());
      }
      // Counted as busy until posted: nobody sees the scheduler quiet before the work is queued.
      ++handing;
      lk.unlock();
      {
        Scheduler::PostBatch batch;
        for (auto& fn : due) fn();
      }
      due.clear();
      lk.lock();
      --handing;
    }
  }

  // How much earlier the first tick of the next spread loop comes: the fractional parts of
  // k times the golden ratio, which stay evenly spread over the period however many loops
  // start, and 0 for the first.
  std::chrono::nanoseconds spreadOffset(std::chrono::nanoseconds period) {
    const auto k = spreadCount.fetch_add(1);
    const double golden = 0.6180339887498949;
    const double frac = std::fmod(static_cast<double>(k) * golden, 1.0);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(frac * static_cast<double>(period.count())));
  }

  // One idle worker, parked on its own futex word: the one idle the shortest time is
  // woken first, so the others stay idle long enough to retire.
  struct Idle {
    Parker parker;
    bool taken = false;            // under the pool's mu: a poster took this worker off the stack
    std::function<void()> task;    // what the poster handed over, set with `taken`
  };

  // A posted task on its own stack: while it waits (an HTTP answer, another task) it is set
  // aside and its worker is free; the wake queues the rest of it ahead of the waiting tasks.
  struct Job : std::enable_shared_from_this<Job> {
    std::shared_ptr<Core> core;
    std::unique_ptr<fiber::Fiber> f;
    std::mutex m;
    bool awaiting = false;  // under m: suspended, waiting for its wake
    bool woken = false;     // under m: woken before it was set aside
    std::shared_ptr<Job> keep;  // under m: what keeps a job alive while it is set aside

    void run() {
      if (f->Resume()) {
        f.reset();  // ends the cycle through the fiber's wake
        return;
      }
      {
        std::lock_guard lk(m);
        if (!woken) {
          awaiting = true;
          keep = shared_from_this();
          core->awaiting.fetch_add(1);
          return;
        }
        woken = false;
      }
      // Posted without the lock: a worker woken for it must not find the lock still held.
      core->postRaw([self = shared_from_this()] { self->run(); }, true);
    }
    // Called through a plain pointer (the fiber's wake holds no reference): the job must not
    // be touched once the rest of it is posted. A worker may take it at once, run it to its
    // end and free it while this thread is still here; so the lock is released first and the
    // post goes out on what was copied under it.
    void wake() {
      std::shared_ptr<Job> self;
      std::shared_ptr<Core> c;
      {
        std::lock_guard lk(m);
        if (!awaiting) {
          woken = true;
          return;
        }
        awaiting = false;
        self = std::move(keep);
        c = core;
      }
      c->postRaw([self = std::move(self)] { self->run(); }, true);
      // Only now is it no longer set aside: until the rest is posted it still counts as busy,
      // or a quiet check between the two would see nothing to wait for.
      c->awaiting.fetch_sub(1);
    }
  };

  void post(std::function<void()> fn, bool first = false) {
    auto job = std::make_shared<Job>();
    job->core = shared_from_this();
    job->f = std::make_unique<fiber::Fiber>(std::move(fn), [job = job.get()] { job->wake(); });
    postRaw([job] { job->run(); }, first);
  }

  // `first`: ahead of the tasks already waiting (a pass going on at its moment).
  // `alone`: never held by a batch (a pass whose moment has come).
  void postRaw(std::function<void()> fn, bool first = false, bool alone = false) {
    if (!alone && holdInBatch(fn, first)) return;
    std::shared_ptr<Idle> wake;
    {
      std::lock_guard lk(mu);
      if (closed) return;
      if (!idleStack.empty()) {
        // An idle worker means nothing waits in the queue: hand the task over directly.
        wake = takeIdleLocked();
        wake->task = std::move(fn);
        ++running;
      } else {
        if (first) {
          queue.push_front({std::move(fn), std::chrono::steady_clock::now()});
        } else {
          queue.push_back({std::move(fn), std::chrono::steady_clock::now()});
        }
        // Up to the core size a worker starts for every waiting task; beyond it the watch adds
        // workers once tasks wait (their workers are blocked, on the network say).
        if (workers < std::min(opts.CoreWorkers, opts.MaxWorkers)) {
          spawnLocked();
        } else {
          rouseWatchLocked();
        }
      }
    }
    if (wake) signal(*wake);
  }

  struct Pending {
    std::function<void()> fn;
    bool first;
  };

  // Posts held by an open batch of this thread (see Scheduler::PostBatch).
  bool holdInBatch(std::function<void()>& fn, bool first);

  // A batch's posts: queued together, and one idle worker woken for every kTasksPerWake of
  // them; the workers take them from the queue.
  void postMany(std::vector<Pending>& tasks) {
    std::vector<std::shared_ptr<Idle>> wake;
    {
      std::lock_guard lk(mu);
      held.fetch_sub(static_cast<int>(tasks.size()));
      if (closed) return;
      const auto now = std::chrono::steady_clock::now();
      for (auto& t : tasks) {
        if (t.first) {
          queue.push_front({std::move(t.fn), now});
        } else {
          queue.push_back({std::move(t.fn), now});
        }
      }
      auto want = (tasks.size() + kTasksPerWake - 1) / kTasksPerWake;
      std::size_t started = 0;
      for (; want > 0 && !idleStack.empty(); --want) wake.push_back(takeIdleLocked());
      for (; want > 0 && workers < std::min(opts.CoreWorkers, opts.MaxWorkers); --want, ++started) spawnLocked();
      // Tasks that wait for a worker to finish another: the watch looks after them.
      if (queue.size() > wake.size() + started) rouseWatchLocked();
    }
    for (auto& w : wake) signal(*w);
  }

  // The watch ticks while work comes and goes, and sleeps once it has seen the queue empty
  // for a while: this wakes it for work that comes after such a rest.
  void rouseWatchLocked() {
    if (watchAsleep) {
      watchAsleep = false;
      watchCv.notify_one();
    }
  }

  std::shared_ptr<Idle> takeIdleLocked() {
    auto w = std::move(idleStack.back());
    idleStack.pop_back();
    w->taken = true;
    return w;
  }

  static void signal(Idle& w) { w.parker.Unpark(); }

  void spawnLocked() {
    ++workers;
    std::thread([self = shared_from_this()] { self->work(); }).detach();
  }

  // Real time, every quarter of GrowAfter: tasks that waited that long while workers are idle
  // (left by a batch whose worker is held up) get those workers; tasks that waited GrowAfter
  // with none idle start more workers. After a second with the queue always empty it sleeps
  // until a post finds no idle worker or a batch leaves tasks queued.
  void watch(std::stop_token st) {
    std::unique_lock lk(mu);
    auto lastQueued = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Idle>> wake;
    while (!st.stop_requested()) {
      const auto now = std::chrono::steady_clock::now();
      if (queue.empty()) {
        if (now - lastQueued >= std::chrono::seconds(1)) {
          watchAsleep = true;
          watchCv.wait(lk, st, [&] { return !watchAsleep; });
          lastQueued = std::chrono::steady_clock::now();
          continue;
        }
      } else {
        lastQueued = now;
        const auto waited = now - queue.front().at;
        const auto short_ = queue.size();
        if (waited >= opts.GrowAfter / 4 && !idleStack.empty()) {
          while (wake.size() < short_ && !idleStack.empty()) wake.push_back(takeIdleLocked());
          lk.unlock();
          for (auto& w : wake) signal(*w);
          wake.clear();
          lk.lock();
        } else if (waited >= opts.GrowAfter) {
          for (std::size_t i = 0; i < std::min<std::size_t>(short_, 8) && workers < opts.MaxWorkers; ++i) {
            spawnLocked();
          }
        }
      }
      watchCv.wait_for(lk, st, opts.GrowAfter / 4, [] { return false; });
    }
  }

  void wakeAllLocked(std::vector<std::shared_ptr<Idle>>& out) {
    while (!idleStack.empty()) out.push_back(takeIdleLocked());
  }

  static void runTask(std::function<void()>& fn) {
    try {
      fn();
    } catch (...) {
      // A task reports its own failures; the worker goes on.
    }
    fn = nullptr;
  }

  void work() {
    auto me = std::make_shared<Idle>();
    std::unique_lock lk(mu);
    for (;;) {
      if (!queue.empty()) {
        auto fn = std::move(queue.front().fn);
        queue.pop_front();
        ++running;
        lk.unlock();
        runTask(fn);
        lk.lock();
        --running;
        continue;
      }
      if (closing) break;
      me->taken = false;
      idleStack.push_back(me);
      lk.unlock();
      bool woke = me->parker.ParkUntil(std::chrono::steady_clock::now() + opts.IdleRetire);
      lk.lock();
      if (!me->taken) {
        std::erase(idleStack, me);
      } else if (!woke) {
        // Taken just as the wait ran out: the signal is on its way; wait for it.
        lk.unlock();
        me->parker.Park();
        lk.lock();
        woke = true;
      }
      if (me->task) {
        // `running` was counted by the poster.
        auto fn = std::move(me->task);
        me->task = nullptr;
        lk.unlock();
        runTask(fn);
        lk.lock();
        --running;
        continue;
      }
      if (!woke && queue.empty() && workers > opts.KeepWorkers) break;
    }
    --workers;
    ended.notify_all();
  }

  TimeSource& ts;
  Options opts;
  const std::chrono::nanoseconds slack;

  // The timer queue, under tmu.
  SpinThenBlockMutex tmu;
  std::condition_variable_any timerCv;
  TimerMap timers;
  std::unordered_map<std::uint64_t, TimerMap::iterator> timerByID;
  std::uint64_t nextTimer = 1;
  std::stop_source* sleepStop = nullptr;
  SteadyTime sleepUntil{};
  int handing = 0;

  // The pool, under mu.
  SpinThenBlockMutex mu;
  std::condition_variable_any ended;
  std::vector<std::shared_ptr<Idle>> idleStack;
  struct Task {
    std::function<void()> fn;
    std::chrono::steady_clock::time_point at;
  };
  std::deque<Task> queue;
  std::condition_variable_any watchCv;
  int workers = 0, running = 0;
  bool watchAsleep = false;
  // Posts held by open batches, not yet queued: busy for Busy().
  std::atomic<int> held{0};
  bool closing = false;  // workers end once the queue is empty
  bool closed = false;   // posts are dropped
  std::atomic<int> waitingLoops{0};
  // Tasks and passes set aside until their wake: busy for Busy(), holding no worker.
  std::atomic<int> awaiting{0};
  std::atomic<std::uint64_t> spreadCount{0};
};

class Scheduler::Loop : public std::enable_shared_from_this<Loop> {
 public:
  Loop(TimeSource& ts, std::shared_ptr<Core> core, LoopTask loop)
      : ts_(ts), core_(std::move(core)), task_(std::move(loop)) {}

  void start() {
    next_ = ts_.SteadyNow() + task_.Period;
    if (task_.Spread) next_ -= core_->spreadOffset(task_.Period);
    // A token already stopped runs the callback here, which only marks the loop stopped.
    onStop_.emplace(task_.Stop, [this] { stop(); });
    {
      std::lock_guard lk(mu_);
      if (!stopped_ && !task_.RunAtStart) {
        // The first pass comes at the first tick.
        waitLocked(next_, true);
        return;
      }
      state_ = State::Queued;
    }
    post();
  }

 private:
  enum class State { Waiting, Queued, Running, Awaiting, Ended };

  // Hands the pass to the pool once its state says Queued (set under the lock, so nothing
  // else posts it). Called without the lock: the worker that takes it locks the loop at once,
  // and would otherwise sleep on the lock until the poster let go of it.
  // `first`: the rest of a pass that waited for its moment goes ahead of the queue.
  void post(bool first = false, bool alone = false) {
    core_->postRaw([self = shared_from_this()] { self->fire(); }, first, alone);
  }

  // `tick`: the wake is a tick, taken when the pass starts (as a sleeping Ticker takes it when
  // it wakes, however late that is).
  void waitLocked(SteadyTime at, bool tick) {
    state_ = State::Waiting;
    takeTick_ = tick;
    core_->waitingLoops.fetch_add(1);
    std::weak_ptr<Loop> weak = shared_from_this();
    timer_ = core_->schedule(at, [weak] {
      auto self = weak.lock();
      if (!self) return;
      bool first = false;
      {
        std::lock_guard lk(self->mu_);
        if (self->state_ != State::Waiting) return;
        self->core_->waitingLoops.fetch_sub(1);
        self->state_ = State::Queued;
        first = !self->takeTick_;
      }
      // A pass that waited for its moment (the send window, say) goes to a worker of its own
      // rather than behind the other passes of the clock's wake.
      self->post(first, first);
    });
    // The pending timer is what keeps a waiting loop alive.
    keep_ = shared_from_this();
  }

  void stop() {
    {
      std::lock_guard lk(mu_);
      if (stopped_ || state_ == State::Ended) return;
      stopped_ = true;
      // Queued or running: the pass sees the stop.
      if (state_ != State::Waiting || !core_->cancel(timer_)) return;
      core_->waitingLoops.fetch_sub(1);
      state_ = State::Queued;
    }
    post();
  }

  void fire() {
    auto self = shared_from_this();
    {
      std::lock_guard lk(mu_);
      keep_.reset();
      if (state_ == State::Ended) return;
      if (!fiber_) {
        // A pass set aside always runs to its end: a stop never cuts it mid-answer.
        if (stopped_) {
          finishLocked();
          return;
        }
        if (takeTick_) {
          takeTick_ = false;
          takeTickLocked(ts_.SteadyNow());
        }
        std::weak_ptr<Loop> weak = self;
        fiber_ = std::make_unique<fiber::Fiber>(
            [this] {
              step_ = LoopStep::End();
              try {
                if (task_.Pass) step_ = task_.Pass();
              } catch (...) {
                step_ = LoopStep::End();
              }
            },
            [weak] {
              if (auto s = weak.lock()) s->wake();
            });
      }
      state_ = State::Running;
    }
    const bool ended = fiber_->Resume();
    bool first = false;
    {
      std::lock_guard lk(mu_);
      if (!ended) {
        // The pass waits for something (an answer): its worker goes back to the pool.
        if (!woken_) {
          state_ = State::Awaiting;
          core_->awaiting.fetch_add(1);
          keep_ = self;
          return;
        }
        woken_ = false;
        first = true;
      } else {
        fiber_.reset();
        const LoopStep step = step_;
        if (stopped_ || step.kind == LoopStep::Kind::End) {
          finishLocked();
          return;
        }
        const auto now = ts_.SteadyNow();
        if (step.kind == LoopStep::Kind::Resume) {
          if (step.at > now) {
            waitLocked(step.at, false);
            return;
          }
        } else if (now < next_) {
          waitLocked(next_, true);
          return;
        } else {
          // The pending tick is taken at once; the ticks missed meanwhile are dropped.
          takeTickLocked(now);
        }
      }
      state_ = State::Queued;
    }
    post(first);
  }

  // What the pass waited for came: the rest of it goes ahead of the waiting tasks.
  void wake() {
    {
      std::lock_guard lk(mu_);
      if (state_ != State::Awaiting) {
        woken_ = true;  // not yet set aside: fire() queues it
        return;
      }
      keep_.reset();
      state_ = State::Queued;
    }
    post(true);
    // After the post: the pass counts as busy without a gap (see Job::wake).
    core_->awaiting.fetch_sub(1);
  }

  void takeTickLocked(SteadyTime now) {
    if (now < next_) return;
    auto behind = (now - next_) / task_.Period;
    next_ += task_.Period * (behind + 1);
  }

  void finishLocked() {
    state_ = State::Ended;
    // The end runs after this pass returns, on a worker of its own, without the lock: it may
    // take locks that a stop holds while it calls in here.
    core_->post([self = shared_from_this()] {
      self->onStop_.reset();
      if (self->task_.End) self->task_.End();
    });
  }

  TimeSource& ts_;
  std::shared_ptr<Core> core_;
  LoopTask task_;
  std::mutex mu_;
  State state_ = State::Queued;
  bool stopped_ = false;
  bool takeTick_ = false;
  bool woken_ = false;
  std::unique_ptr<fiber::Fiber> fiber_;  // the pass under way, on its own stack
  LoopStep step_;
  std::uint64_t timer_ = 0;
  SteadyTime next_{};
  std::shared_ptr<Loop> keep_;
  std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

struct Scheduler::PostBatch::Held {
  std::shared_ptr<Core> core;
  std::vector<Core::Pending> tasks;
};

namespace {
thread_local Scheduler::PostBatch* openBatch = nullptr;
}

Scheduler::PostBatch::PostBatch() : outer_(openBatch) { openBatch = this; }

Scheduler::PostBatch::~PostBatch() {
  Flush();
  openBatch = outer_;
}

void Scheduler::PostBatch::Flush() {
  for (auto& h : held_) {
    if (!h->tasks.empty()) h->core->postMany(h->tasks);
  }
  // Not kept: a thread's batch may live as long as the thread, past the scheduler's end.
  held_.clear();
}

bool Scheduler::Core::holdInBatch(std::function<void()>& fn, bool first) {
  auto* b = openBatch;
  if (!b) return false;
  PostBatch::Held* h = nullptr;
  for (auto& x : b->held_) {
    if (x->core.get() == this) h = x.get();
  }
  if (!h) {
    b->held_.push_back(std::make_unique<PostBatch::Held>());
    h = b->held_.back().get();
    h->core = shared_from_this();
  }
  held.fetch_add(1);
  h->tasks.push_back({std::move(fn), first});
  return true;
}

Scheduler::Scheduler(TimeSource& ts) : Scheduler(ts, Options{}) {}

Scheduler::Scheduler(TimeSource& ts, Options o)
    : ts_(ts),
      core_(std::make_shared<Core>(ts, o)),
      timerThread_([core = core_](std::stop_token st) { core->timerLoop(st); }),
      watchThread_([core = core_](std::stop_token st) { core->watch(st); }) {}

Scheduler::~Scheduler() {
  timerThread_.request_stop();
  timerThread_.join();
  {
    std::lock_guard tlk(core_->tmu);
    core_->timers.clear();
    core_->timerByID.clear();
  }
  std::unique_lock lk(core_->mu);
  core_->closing = true;
  std::vector<std::shared_ptr<Core::Idle>> idle;
  core_->wakeAllLocked(idle);
  lk.unlock();
  for (auto& w : idle) Core::signal(*w);
  lk.lock();
  core_->ended.wait(lk, [&] { return core_->workers == 0; });
  core_->closed = true;
  lk.unlock();
  watchThread_.request_stop();
  watchThread_.join();
  lk.lock();
  core_->queue.clear();
}

void Scheduler::Post(std::function<void()> fn, bool ahead) { core_->post(std::move(fn), ahead); }

void Scheduler::WakeAt(SteadyTime when, std::function<void()> wake) { core_->schedule(when, std::move(wake)); }

void Scheduler::Start(LoopTask loop) { std::make_shared<Loop>(ts_, core_, std::move(loop))->start(); }

int Scheduler::Busy() {
  std::lock_guard tlk(core_->tmu);
  std::lock_guard lk(core_->mu);
  return static_cast<int>(core_->queue.size()) + core_->running + core_->handing + core_->awaiting.load() +
         core_->held.load() +
         (core_->timerDueLocked() ? 1 : 0);
}

int Scheduler::Workers() {
  std::lock_guard lk(core_->mu);
  return core_->workers;
}

int Scheduler::WaitingLoops() { return core_->waitingLoops.load(); }

bool Scheduler::WaitQuiet(int waiting, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (Busy() == 0 && WaitingLoops() >= waiting) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace vo28
