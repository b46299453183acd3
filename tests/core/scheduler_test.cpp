#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/fiber.h"
#include "core/scheduler.h"
#include "support/on_exit.h"

using namespace std::chrono_literals;
using namespace vo28;

namespace {

// A gate a task waits at (real time) until the test opens it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  void Open() {
    std::lock_guard lk(mu);
    open = true;
    cv.notify_all();
  }
  void Pass() {
    std::unique_lock lk(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lk, [&] { return open; });
  }
  bool WaitEntered() {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 10s, [&] { return entered; });
  }
};

// The times (seconds since the start, on the virtual clock) at which a loop's passes began.
struct Passes {
  std::mutex mu;
  std::vector<double> at;
  void Add(double t) {
    std::lock_guard lk(mu);
    at.push_back(t);
  }
  std::vector<double> Get() {
    std::lock_guard lk(mu);
    return at;
  }
};

class SchedulerTest : public ::testing::Test {
 protected:
  double now() { return std::chrono::duration<double>(vt.SteadyNow() - origin).count(); }
  // Moves the clock in steps, letting the due work run after each.
  void run(std::chrono::milliseconds d, std::chrono::milliseconds step = 100ms) {
    ASSERT_TRUE(s.WaitQuiet(0, 10s));
    for (std::chrono::milliseconds t{0}; t < d; t += step) {
      vt.Advance(step);
      ASSERT_TRUE(s.WaitQuiet(0, 10s));
    }
  }
  VirtualTime vt;
  SteadyTime origin = vt.SteadyNow();
  Scheduler s{vt, Scheduler::Options{.MaxWorkers = 64, .IdleRetire = 50ms, .KeepWorkers = 1}};
};

TEST_F(SchedulerTest, PassesFollowTheTicksOneAtATime) {
  for (bool atStart : {false, true}) {
    SCOPED_TRACE(atStart ? "first pass at start" : "first pass at the first tick");
    Passes p;
    std::atomic<int> inside{0}, overlap{0};
    std::stop_source stop;
    std::promise<void> ended;
    LoopTask loop;
    loop.RunAtStart = atStart;
    loop.Stop = stop.get_token();
    loop.Pass = [&] {
      if (inside.fetch_add(1) != 0) ++overlap;
      p.Add(now());
      inside.fetch_sub(1);
      return LoopStep::Tick();
    };
    loop.End = [&] { ended.set_value(); };
    const double t0 = now();
    s.Start(loop);
    run(3500ms);
    stop.request_stop();
    ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    std::vector<double> want = atStart ? std::vector<double>{0, 1, 2, 3} : std::vector<double>{1, 2, 3};
    auto got = p.Get();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i] - t0, want[i], 1e-6) << i;
    EXPECT_EQ(overlap.load(), 0);
    run(3s);
    EXPECT_EQ(p.Get().size(), want.size()) << "no pass after the stop";
  }
}

TEST_F(SchedulerTest, LoopsStartedTogetherSpreadTheirTicksOverThePeriod) {
  constexpr int kLoops = 8;
  std::vector<Passes> p(kLoops);
  std::stop_source stop;
  std::latch ended(kLoops);
  for (int i = 0; i < kLoops; ++i) {
    LoopTask loop;
    loop.Spread = true;
    loop.Stop = stop.get_token();
    loop.Pass = [&, i] {
      p[i].Add(now());
      return LoopStep::Tick();
    };
    loop.End = [&] { ended.count_down(); };
    s.Start(loop);
  }
  run(2500ms, 10ms);
  stop.request_stop();
  ASSERT_TRUE(s.WaitQuiet(0, 10s));
  ended.wait();
  std::vector<double> firsts;
  for (int i = 0; i < kLoops; ++i) {
    auto got = p[i].Get();
    ASSERT_GE(got.size(), 2u) << i;
    // The first tick within one period of the start, the first loop's exactly at one period;
    // then one a period.
    EXPECT_GT(got[0], 0.0) << i;
    EXPECT_LE(got[0], 1.0 + 1e-6) << i;
    if (i == 0) EXPECT_NEAR(got[0], 1.0, 1e-6);
    for (std::size_t k = 1; k < got.size(); ++k) EXPECT_NEAR(got[k] - got[k - 1], 1.0, 1e-6) << i;
    firsts.push_back(got[0]);
  }
  // No two loops share a moment of the second: the closest are a tenth of a period apart at
  // least (on the 10 ms steps of the clock here).
  std::sort(firsts.begin(), firsts.end());
  for (std::size_t k = 1; k < firsts.size(); ++k) EXPECT_GE(firsts[k] - firsts[k - 1], 0.08) << k;
}

TEST_F(SchedulerTest, ASlowPassSkipsTheMissedTicksInsteadOfBursting) {
  Passes p;
  Gate slow;
  std::atomic<int> n{0};
  std::stop_source stop;
  testsupport::OnExit release([&] {
    slow.Open();
    stop.request_stop();
    s.WaitQuiet(0, 10s);
  });
  LoopTask loop;
  loop.Stop = stop.get_token();
  loop.Pass = [&] {
    p.Add(now());
    if (n.fetch_add(1) == 0) slow.Pass();  // the first pass takes 3.5 s
    return LoopStep::Tick();
  };
  s.Start(loop);
  vt.Advance(1s);
  ASSERT_TRUE(slow.WaitEntered());
  vt.Advance(3500ms);  // ticks at 2, 3 and 4 s pass while the first pass runs
  slow.Open();
  ASSERT_TRUE(s.WaitQuiet(1, 10s));
  // One pending tick runs at once (4.5 s); the next comes at the 5 s tick.
  run(1200ms);
  auto got = p.Get();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NEAR(got[0], 1, 1e-6);
  EXPECT_NEAR(got[1], 4.5, 1e-6);
  EXPECT_NEAR(got[2], 5, 1e-6);
}

TEST_F(SchedulerTest, ALateWakeTakesItsTickThenAndMakesNoneUp) {
  // The clock jumps 10 s at once: the loop wakes late, runs one pass for the ticks it slept
  // through, and the next comes at the following tick, as a sleeping Ticker would.
  Passes p;
  std::stop_source stop;
  testsupport::OnExit release([&] {
    stop.request_stop();
    s.WaitQuiet(0, 10s);
  });
  LoopTask loop;
  loop.Stop = stop.get_token();
  loop.Pass = [&] {
    p.Add(now());
    return LoopStep::Tick();
  };
  s.Start(loop);
  ASSERT_TRUE(s.WaitQuiet(1, 10s));
  vt.Advance(10s);
  ASSERT_TRUE(s.WaitQuiet(1, 10s));
  vt.Advance(500ms);
  ASSERT_TRUE(s.WaitQuiet(1, 10s));
  EXPECT_EQ(p.Get(), (std::vector<double>{10}));
  vt.Advance(500ms);
  ASSERT_TRUE(s.WaitQuiet(1, 10s));
  EXPECT_EQ(p.Get(), (std::vector<double>{10, 11}));
}

TEST_F(SchedulerTest, AWaitingPassHoldsNoWorkerAndGoesOnAtItsTime) {
  // One worker only: the loop that waits 4.5 s inside its pass must not hold it.
  Scheduler one(vt, Scheduler::Options{.MaxWorkers = 1, .IdleRetire = 50ms, .KeepWorkers = 1});
  Passes waiter, ticker;
  std::atomic<int> step{0};
  std::stop_source stop;
  testsupport::OnExit release([&] {
    stop.request_stop();
    one.WaitQuiet(0, 10s);
  });
  LoopTask w;
  w.Stop = stop.get_token();
  w.Pass = [&] {
    waiter.Add(now());
    if (step.fetch_add(1) == 0) return LoopStep::ResumeAt(vt.SteadyNow() + 4500ms);
    return LoopStep::Tick();
  };
  LoopTask t;
  t.Stop = stop.get_token();
  t.Pass = [&] {
    ticker.Add(now());
    return LoopStep::Tick();
  };
  one.Start(w);
  one.Start(t);
  ASSERT_TRUE(one.WaitQuiet(2, 10s));
  for (int i = 0; i < 70; ++i) {
    vt.Advance(100ms);
    ASSERT_TRUE(one.WaitQuiet(1, 10s));
  }
  // The other loop kept its second; the waiting pass went on at 5.5 s, then the one tick kept
  // from those it missed (2 to 5 s) ran at once, and the next passes came at 6 and 7 s.
  EXPECT_EQ(ticker.Get(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
  auto got = waiter.Get();
  ASSERT_EQ(got.size(), 5u);
  const double want[] = {1, 5.5, 5.5, 6, 7};
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
}

TEST_F(SchedulerTest, AStopEndsTheLoopOnceWhereverItIs) {
  enum class Where { BeforeStart, Waiting, Running, Resuming, PassEnds };
  for (auto where : {Where::BeforeStart, Where::Waiting, Where::Running, Where::Resuming, Where::PassEnds}) {
    SCOPED_TRACE(static_cast<int>(where));
    std::stop_source stop;
    Gate gate;
    std::atomic<int> passes{0}, ends{0}, passesAtEnd{-1};
    testsupport::OnExit release([&] {
      gate.Open();
      stop.request_stop();
      s.WaitQuiet(0, 10s);
    });
    LoopTask loop;
    loop.Stop = stop.get_token();
    loop.Pass = [&] {
      int k = passes.fetch_add(1);
      if (where == Where::Running) gate.Pass();
      if (where == Where::Resuming && k == 0) return LoopStep::ResumeAt(vt.SteadyNow() + 3s);
      if (where == Where::PassEnds) return LoopStep::End();
      return LoopStep::Tick();
    };
    loop.End = [&] {
      passesAtEnd = passes.load();
      ++ends;
    };
    if (where == Where::BeforeStart) stop.request_stop();
    s.Start(loop);
    switch (where) {
      case Where::BeforeStart:
        break;
      case Where::Waiting:
        run(1500ms);
        stop.request_stop();
        break;
      case Where::Running:
        vt.Advance(1s);
        ASSERT_TRUE(gate.WaitEntered());
        stop.request_stop();
        EXPECT_EQ(ends.load(), 0) << "the end waits for the pass";
        gate.Open();
        break;
      case Where::Resuming:
        run(1500ms);
        stop.request_stop();
        break;
      case Where::PassEnds:
        run(1500ms);
        break;
    }
    run(5s);
    EXPECT_EQ(ends.load(), 1);
    const int want = where == Where::BeforeStart ? 0 : 1;
    EXPECT_EQ(passes.load(), want);
    EXPECT_EQ(passesAtEnd.load(), want);
  }
}

TEST(Scheduler, ThePoolGrowsForBlockedTasksAndShrinksAtRest) {
  VirtualTime vt;
  // Four workers start at once; the others only once tasks wait with no worker free.
  Scheduler s(vt, Scheduler::Options{.CoreWorkers = 4, .MaxWorkers = 64, .IdleRetire = 20ms, .KeepWorkers = 2});
  // 40 tasks that can only finish together: each holds its worker until all have started.
  constexpr int kTasks = 40;
  std::latch all(kTasks);
  std::atomic<int> done{0};
  for (int i = 0; i < kTasks; ++i) {
    s.Post([&] {
      all.arrive_and_wait();
      ++done;
    });
  }
  ASSERT_TRUE(s.WaitQuiet(0, 20s));
  EXPECT_EQ(done.load(), kTasks);
  auto end = std::chrono::steady_clock::now() + 20s;
  while (s.Workers() > 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_LE(s.Workers(), 2);
}

TEST(Scheduler, DestructionWaitsForTheTaskInFlight) {
  VirtualTime vt;
  auto s = std::make_unique<Scheduler>(vt);
  Gate gate;
  std::atomic<bool> destroyed{false}, sawDestroyed{true};
  s->Post([&] {
    gate.Pass();
    sawDestroyed = destroyed.load();
  });
  ASSERT_TRUE(gate.WaitEntered());
  std::thread closer([&] {
    s.reset();
    destroyed = true;
  });
  testsupport::OnExit join([&] {
    gate.Open();
    if (closer.joinable()) closer.join();
  });
  gate.Open();
  closer.join();
  EXPECT_FALSE(sawDestroyed.load()) << "the scheduler was gone before its task ended";
  EXPECT_TRUE(destroyed.load());
}


// A wake handed out by a waiting task, called by the test.
struct Wakes {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<fiber::Wake> wakes;
  void Add(fiber::Wake w) {
    std::lock_guard lk(mu);
    wakes.push_back(std::move(w));
    cv.notify_all();
  }
  bool WaitFor(std::size_t n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 20s, [&] { return wakes.size() >= n; });
  }
  void WakeAll() {
    std::vector<fiber::Wake> w;
    {
      std::lock_guard lk(mu);
      w.swap(wakes);
    }
    for (auto& f : w) f();
  }
};

// Writes over the top 64 KB of the stack it runs on, as any task does that goes a little deep.
__attribute__((noinline)) void scribble() {
  volatile unsigned char frame[64 * 1024];
  for (std::size_t i = 0; i < sizeof frame; ++i) frame[i] = 0xA5;
}

// A task and a loop's pass wait with a stop callback registered on their own stacks; their
// scheduler closes; then their wakes come, and the closed scheduler drops what they would run
// next. A waiting task is never freed for it: were its stack handed to the next tasks, they
// would write over the callback records still linked into the stop states, and the stop
// requests below would call whatever those tasks left there.
TEST(SchedulerWaits, AWakeAfterTheCloseLeavesTheWaitingTasksWhole) {
  std::stop_source stops[2];
  std::atomic<int> called[2] = {0, 0};
  Wakes wakes;
  const auto kept = fiber::Fiber::Kept();
  {
    Scheduler s(SystemTime());
    auto body = [&](int i) {
      std::stop_callback onStop(stops[i].get_token(), [&called, i] { ++called[i]; });
      fiber::Await([&](fiber::Wake w) { wakes.Add(std::move(w)); });
      ADD_FAILURE() << "a task of a closed scheduler went on";
    };
    s.Post([&] { body(0); });
    LoopTask loop;
    loop.RunAtStart = true;
    loop.Pass = [&] {
      body(1);
      return LoopStep::End();
    };
    s.Start(std::move(loop));
    ASSERT_TRUE(wakes.WaitFor(2));
  }
  wakes.WakeAll();
  EXPECT_EQ(fiber::Fiber::Kept(), kept + 2);

  // The next tasks take the kept stacks, last given back first, and each writes over its top.
  {
    std::vector<fiber::Wake> held(16);
    std::vector<std::unique_ptr<fiber::Fiber>> tasks;
    for (std::size_t i = 0; i < held.size(); ++i) {
      tasks.push_back(std::make_unique<fiber::Fiber>(
          [&held, i] {
            scribble();
            fiber::Await([&held, i](fiber::Wake w) { held[i] = std::move(w); });
          },
          [] {}));
      ASSERT_FALSE(tasks.back()->Resume());
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
      held[i]();
      ASSERT_TRUE(tasks[i]->Resume());
    }
  }
  for (auto& stop : stops) stop.request_stop();
  EXPECT_EQ(called[0].load(), 1);
  EXPECT_EQ(called[1].load(), 1);
}

// With one worker, every pass and task that waits for something from outside must give that
// worker back: otherwise nothing else runs until the answer comes.
TEST(SchedulerWaits, WaitingPassesAndTasksHoldNoWorker) {
  VirtualTime vt;
  Scheduler s(vt, Scheduler::Options{.CoreWorkers = 1, .MaxWorkers = 1});
  Wakes wakes;
  std::stop_source stop;
  testsupport::OnExit release([&] {
    stop.request_stop();
    wakes.WakeAll();
  });
  constexpr int kLoops = 50, kTasks = 50;
  std::atomic<int> passesDone{0}, tasksDone{0}, ends{0};
  std::atomic<int> wrongLocal{0};
  for (int i = 0; i < kLoops; ++i) {
    LoopTask loop;
    loop.Period = 1s;
    loop.RunAtStart = true;
    loop.Stop = stop.get_token();
    loop.Pass = [&, i] {
      // What the pass keeps for itself follows it to whichever worker resumes it.
      fiber::TaskLocal() = 1000 + i;
      fiber::Await([&](fiber::Wake w) { wakes.Add(std::move(w)); });
      if (fiber::TaskLocal() != 1000 + i) ++wrongLocal;
      fiber::TaskLocal() = 0;
      ++passesDone;
      return LoopStep::End();
    };
    loop.End = [&] { ++ends; };
    s.Start(std::move(loop));
  }
  for (int i = 0; i < kTasks; ++i) {
    s.Post([&] {
      if (fiber::TaskLocal() != 0) ++wrongLocal;
      fiber::Await([&](fiber::Wake w) { wakes.Add(std::move(w)); });
      ++tasksDone;
    });
  }
  // All of them wait at once on the single worker.
  ASSERT_TRUE(wakes.WaitFor(kLoops + kTasks)) << "a waiting task kept the only worker";
  EXPECT_EQ(s.Workers(), 1);
  EXPECT_GT(s.Busy(), 0) << "a task set aside still counts as busy";
  EXPECT_EQ(passesDone.load() + tasksDone.load(), 0);
  wakes.WakeAll();
  ASSERT_TRUE(s.WaitQuiet(0, 20s));
  EXPECT_EQ(passesDone.load(), kLoops);
  EXPECT_EQ(tasksDone.load(), kTasks);
  EXPECT_EQ(ends.load(), kLoops);
  EXPECT_EQ(wrongLocal.load(), 0);
}

// A stop that comes while a pass waits for its answer lets the pass finish (a send is never cut
// mid-answer); the loop's end runs after it, once.
TEST(SchedulerWaits, AStopWhileAPassWaitsLetsItFinishFirst) {
  VirtualTime vt;
  Scheduler s(vt, Scheduler::Options{.CoreWorkers = 1, .MaxWorkers = 2});
  Wakes wakes;
  std::stop_source stop;
  testsupport::OnExit release([&] { wakes.WakeAll(); });
  std::atomic<int> finished{0}, ends{0}, finishedAtEnd{-1};
  LoopTask loop;
  loop.RunAtStart = true;
  loop.Stop = stop.get_token();
  loop.Pass = [&] {
    fiber::Await([&](fiber::Wake w) { wakes.Add(std::move(w)); });
    ++finished;
    return LoopStep::Tick();
  };
  loop.End = [&] {
    finishedAtEnd = finished.load();
    ++ends;
  };
  s.Start(std::move(loop));
  ASSERT_TRUE(wakes.WaitFor(1));
  stop.request_stop();
  EXPECT_EQ(ends.load(), 0);
  wakes.WakeAll();
  ASSERT_TRUE(s.WaitQuiet(0, 20s));
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(finishedAtEnd.load(), 1);
}

// Waits inside a blocking scope, and waits on plain threads, block the thread and still end.
TEST(SchedulerWaits, BlockingScopesAndPlainThreadsWaitInPlace) {
  VirtualTime vt;
  Scheduler s(vt, Scheduler::Options{.CoreWorkers = 1, .MaxWorkers = 1});
  std::atomic<bool> suspendable{true}, done{false};
  s.Post([&] {
    fiber::BlockingScope blocking;
    suspendable = fiber::CanSuspend();
    std::thread waker;
    fiber::Await([&](fiber::Wake w) { waker = std::thread([w] { w(); }); });
    waker.join();
    done = true;
  });
  ASSERT_TRUE(s.WaitQuiet(0, 20s));
  EXPECT_FALSE(suspendable.load());
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(fiber::CanSuspend());
  std::thread waker;
  fiber::Await([&](fiber::Wake w) { waker = std::thread([w] { w(); }); });
  waker.join();
}

}  // namespace

namespace {

std::string currentExceptionText() {
  try {
    if (auto p = std::current_exception()) std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(none)";
}

// A task that waits inside a catch block keeps its own exception: the exception being handled
// belongs to the task, not to the worker it ran on, and another task that throws and catches
// on that worker meanwhile must neither see it nor end it.
TEST(SchedulerWaits, AWaitInsideACatchKeepsTheTasksOwnException) {
  VirtualTime vt;
  Scheduler s(vt, Scheduler::Options{.CoreWorkers = 1, .MaxWorkers = 1});
  Wakes wakes;
  testsupport::OnExit release([&] { wakes.WakeAll(); });
  constexpr int kTasks = 8;
  std::mutex mu;
  std::vector<std::string> seen;
  for (int i = 0; i < kTasks; ++i) {
    s.Post([&, i] {
      const std::string mine = "task " + std::to_string(i);
      try {
        throw std::runtime_error(mine);
      } catch (const std::exception& e) {
        fiber::Await([&](fiber::Wake w) { wakes.Add(std::move(w)); });
        std::lock_guard lk(mu);
        seen.push_back(mine + ": " + e.what() + " / " + currentExceptionText() + " / " +
                       std::to_string(std::uncaught_exceptions()));
      }
    });
  }
  ASSERT_TRUE(wakes.WaitFor(kTasks));
  wakes.WakeAll();
  ASSERT_TRUE(s.WaitQuiet(0, 20s));
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kTasks));
  for (const auto& line : seen) {
    const std::string mine = line.substr(0, line.find(':'));
    EXPECT_EQ(line, mine + ": " + mine + " / " + mine + " / 0");
  }
  EXPECT_EQ(currentExceptionText(), "(none)");
}

}  // namespace

namespace {

// Wakes from other threads of tasks that end as soon as they go on: the worker that takes the
// rest of a task may end it and free it at once, while the waking thread is still inside the
// wake; the wake must not touch the task after it has handed it on. (Seen only as a heap
// corruption after minutes at 500 accounts; a thread sanitizer build names the race here.)
TEST(SchedulerWaits, AWokenTaskThatEndsAtOnceIsNeverTouchedByItsWaker) {
  VirtualTime vt;
  Scheduler s(vt, Scheduler::Options{.CoreWorkers = 4, .MaxWorkers = 4});
  constexpr int kWakers = 4, kTasks = 4000;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<fiber::Wake> pending;
  bool done = false;
  std::vector<std::thread> wakers;
  for (int i = 0; i < kWakers; ++i) {
    wakers.emplace_back([&] {
      for (;;) {
        fiber::Wake w;
        {
          std::unique_lock lk(mu);
          cv.wait(lk, [&] { return done || !pending.empty(); });
          if (pending.empty()) return;
          w = std::move(pending.front());
          pending.pop_front();
        }
        w();
      }
    });
  }
  testsupport::OnExit stopWakers([&] {
    {
      std::lock_guard lk(mu);
      done = true;
    }
    cv.notify_all();
    for (auto& t : wakers) t.join();
  });
  std::atomic<int> ended{0};
  for (int i = 0; i < kTasks; ++i) {
    s.Post([&] {
      fiber::Await([&](fiber::Wake w) {
        {
          std::lock_guard lk(mu);
          pending.push_back(std::move(w));
        }
        cv.notify_one();
      });
      ++ended;
    });
  }
  ASSERT_TRUE(s.WaitQuiet(0, 60s));
  EXPECT_EQ(ended.load(), kTasks);
}

// A task or pass woken from another thread (an answer from the network) counts as busy from its
// wait until it has run: a quiet check that saw nothing busy while its rest was still on the
// way let a test's virtual clock run past it, so a window pass came long after its moment.
// A batch hands its posts over together, to fewer workers than posts; a task of it that holds
// its worker (here until a later task of the same batch has run) must not hold the others,
// whether idle workers are there to take them or none has started yet.
TEST(SchedulerBatch, HeldPostsCountAsBusyAndAllRunThoughOneHoldsItsWorker) {
  for (const bool warm : {true, false}) {
    SCOPED_TRACE(warm ? "idle workers there" : "no worker yet");
    VirtualTime vt;
    Scheduler s(vt, Scheduler::Options{.CoreWorkers = 4, .MaxWorkers = 8});
    if (warm) {
      std::latch started(4);
      for (int i = 0; i < 4; ++i) s.Post([&] { started.arrive_and_wait(); });
      ASSERT_TRUE(s.WaitQuiet(0, 20s));
      ASSERT_GE(s.Workers(), 4);  // the four ran at once; now idle
    }
    std::atomic<bool> laterRan{false};
    std::latch later(1);
    std::atomic<int> ran{0};
    {
      Scheduler::PostBatch batch;
      s.Post([&] {
        later.wait();  // blocks its worker, not a wait the pool can set aside
        ++ran;
      });
      for (int i = 0; i < 2; ++i) s.Post([&] { ++ran; });
      s.Post([&] {
        laterRan = true;
        later.count_down();
        ++ran;
      });
      // Held, not queued: nothing runs yet, and the scheduler is not quiet.
      EXPECT_FALSE(s.WaitQuiet(0, 0ms));
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(ran.load(), 0);
    }
    ASSERT_TRUE(s.WaitQuiet(0, 20s));
    EXPECT_TRUE(laterRan.load());
    EXPECT_EQ(ran.load(), 4);
  }
}

TEST(SchedulerWaits, AWokenTaskOrPassIsBusyUntilItHasRun) {
  VirtualTime vt;
  Scheduler s(vt, Scheduler::Options{.CoreWorkers = 2, .MaxWorkers = 2});
  constexpr int kRounds = 300;
  std::atomic<int> quietTooEarly{0};
  for (int i = 0; i < kRounds; ++i) {
    std::mutex mu;
    fiber::Wake wake;
    std::atomic<bool> armed{false}, ran{false};
    auto body = [&] {
      fiber::Await([&](fiber::Wake w) {
        std::lock_guard lk(mu);
        wake = std::move(w);
        armed = true;
      });
      ran = true;
    };
    if (i % 2 == 0) {
      s.Post(body);
    } else {
      LoopTask loop;
      loop.RunAtStart = true;
      loop.Pass = [&] {
        body();
        return LoopStep::End();
      };
      s.Start(std::move(loop));
    }
    while (!armed) std::this_thread::yield();
    ASSERT_TRUE(s.WaitQuiet(0, 0ms) == false);
    std::thread waker([&] {
      std::lock_guard lk(mu);
      wake();
    });
    // Quiet may only be seen once the woken rest has run.
    while (!ran) {
      if (s.Busy() == 0 && !ran) ++quietTooEarly;
    }
    waker.join();
    ASSERT_TRUE(s.WaitQuiet(0, 20s));
  }
  EXPECT_EQ(quietTooEarly.load(), 0);
}

}  // namespace
