#pragma once
// A shared scheduler for the engines' background loops: a timer queue on a TimeSource (a
// VirtualTime in tests) that hands due work to an elastic pool of worker threads. One thread
// sleeps on the clock until the earliest entry of the queue is due, so on a VirtualTime the
// loops wake as a sleeping thread would: at the end of an Advance, or at a timer of the clock
// that falls due during it.
//
// Every task and every pass runs on a small stack of its own (core/fiber.h): when it waits for
// an answer (an HTTP exchange on the I/O threads, another task) it is set aside and its worker
// takes other work; the answer's wake queues the rest of it ahead of the waiting tasks. So a
// few workers serve hundreds of loops that all wait for the network at one moment.
//
// The pool starts a worker whenever more tasks wait than workers are idle, up to a core size;
// beyond it, a watch adds workers (up to a small cap) as soon as tasks have waited a moment
// with no worker free (tasks that block their thread: the database, a shared fetch); a worker
// that stays idle for a while retires, so few threads remain at rest.
//
// A Loop is a task that runs again and again on the pool, one pass at a time, with the rule of
// `Ticker`: every `period` from its start; a tick that falls due while a pass runs is kept, but
// only one, so a slow pass skips the ticks it missed instead of bursting through them. A pass
// may also ask to go on at a later time (a wait inside a pass that holds no worker meanwhile).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/time_source.h"

namespace vo28 {

// What a loop's pass asks for next.
struct LoopStep {
  enum class Kind { Tick, Resume, End };
  Kind kind = Kind::Tick;
  SteadyTime at{};

  // The next pass at the next tick.
  static LoopStep Tick() { return {}; }
  // The loop ends.
  static LoopStep End() { return {Kind::End, {}}; }
  // The same pass goes on at `when` (the pass keeps its own state), ahead of the tasks that
  // wait for a worker then; ticks are not consumed meanwhile, and a tick that passes meanwhile
  // counts as missed.
  static LoopStep ResumeAt(SteadyTime when) { return {Kind::Resume, when}; }
};

struct LoopTask {
  std::chrono::nanoseconds Period{std::chrono::seconds(1)};
  // The first pass runs at once, or only at the first tick (one period after the start).
  bool RunAtStart = false;
  // Spread the ticks of the loops that start together over the period: every loop after the
  // first has its first tick earlier, within one period of its start, and keeps the period
  // from there. Hundreds of accounts started at one click otherwise all send at the same
  // moment of every second.
  bool Spread = false;
  // Ends the loop: a pass that runs finishes first, a pass that waits does not run.
  std::stop_token Stop;
  std::function<LoopStep()> Pass;
  // Runs once on a worker after the loop's last pass (or at once when it never ran).
  std::function<void()> End;
};

class Scheduler {
 public:
  struct Options {
    // Workers started at once for waiting tasks.
    int CoreWorkers = 8;
    // No more workers than this; tasks beyond wait in the queue. Waits for the network hold
    // no worker, so this bounds the program's threads whatever the number of accounts.
    int MaxWorkers = 24;
    // Beyond the core size, a task that waited this long (real time) with no idle worker
    // starts more workers.
    std::chrono::milliseconds GrowAfter{50};
    // A worker idle this long (real time) ends; `KeepWorkers` of them stay. Longer than the
    // gap between two draws' send moments, so the workers one moment needs are there for the
    // next instead of being started and ended every issue.
    std::chrono::milliseconds IdleRetire{std::chrono::minutes(3)};
    int KeepWorkers = 2;
    // On the machine's clock a timer may fire this much late, so that timers due close
    // together are handed over in one wake of the timer thread: hundreds of loops spread over
    // every second otherwise wake it, and a worker, for each of their ticks. A virtual clock
    // fires every timer at its time.
    std::chrono::microseconds TimerSlack{4000};
  };

  // While one is open on a thread, the posts that thread makes to any scheduler are held and
  // handed to the pool together at Flush (or at its end): one worker is woken for every few
  // of them and runs them one after the other, instead of a worker woken for each. For the
  // threads that wake for several events at once, the timer thread and the I/O threads; the
  // posts count as busy while held. Tasks that wait in the queue while workers are idle (one
  // of the few blocks, on the database say) get those workers within a tick of the watch.
  class PostBatch {
   public:
    PostBatch();
    ~PostBatch();
    PostBatch(const PostBatch&) = delete;
    PostBatch& operator=(const PostBatch&) = delete;
    void Flush();

   private:
    friend class Scheduler;
    struct Held;
    std::vector<std::unique_ptr<Held>> held_;
    PostBatch* outer_;
  };

  explicit Scheduler(TimeSource& ts);
  Scheduler(TimeSource& ts, Options o);
  // Runs what is queued and waits for the running tasks and every worker's end. The owner ends
  // its loops (and waits for their End) first; work posted later is dropped. A task or pass
  // still set aside then is never freed: when its wake comes late and its rest is dropped, it
  // stays, stack and all, for the rest of the process (fiber::Fiber).
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  TimeSource& Time() { return ts_; }

  // Runs `fn` on a worker as soon as one is free; `ahead`: before the tasks already waiting
  // (work that a running task waits for).
  void Post(std::function<void()> fn, bool ahead = false);
  // Calls `wake` from the timer thread at `when` on the scheduler's clock (a timed end of an
  // awaited wait); it must be short.
  void WakeAt(SteadyTime when, std::function<void()> wake);
  // Starts a loop. Nothing is returned: the loop lives until its stop token ends it or a pass
  // returns End, and its End runs then.
  void Start(LoopTask loop);

  // Tasks queued, running or set aside waiting for their wake, counting timers due but not yet
  // handed to the pool.
  int Busy();
  // Worker threads alive now.
  int Workers();
  // Loops waiting for their next time.
  int WaitingLoops();
  // Waits (real time, up to `limit`) until no task is queued or running and at least
  // `waiting` loops wait for their next time (lets tests step a virtual clock).
  bool WaitQuiet(int waiting, std::chrono::milliseconds limit);

 private:
  struct Core;
  class Loop;
  TimeSource& ts_;
  std::shared_ptr<Core> core_;
  std::jthread timerThread_;
  std::jthread watchThread_;
};

}  // namespace vo28
