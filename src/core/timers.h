#pragma once
// A ticker that keeps at most one pending tick, and a restartable one-shot timer.

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "core/time_source.h"

namespace vo28 {

// Ticks every `period` from its creation. A tick that arrives while nobody waits is kept,
// but only one: a slow consumer skips the ticks it missed instead of bursting through them.
class Ticker {
 public:
  Ticker(TimeSource& ts, Nanos period);
  // Waits for the next tick; false when `st` was stopped first.
  bool Wait(std::stop_token st);
  // Starts the period anew from now.
  void Reset(Nanos period);
  Nanos Period() const { return period_; }

 private:
  TimeSource& ts_;
  Nanos period_;
  SteadyTime next_;
};

// Calls `fn` once, a set time after Start. Start again re-arms it (a pending call is
// dropped); Stop drops it. The call runs on the TimeSource's timer thread.
class OneShotTimer {
 public:
  OneShotTimer(TimeSource& ts, std::function<void()> fn);
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  void Start(Nanos after);
  // Arms the timer only when it is not pending; true when it armed it.
  bool StartIfIdle(Nanos after);
  // True when a pending call was dropped.
  bool Stop();
  bool Pending() const;

 private:
  struct Inner {
    std::mutex mu;
    std::function<void()> fn;
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    bool pending = false;
  };
  void armLocked(Nanos after);
  TimeSource& ts_;
  std::shared_ptr<Inner> inner_;
};

}  // namespace vo28
