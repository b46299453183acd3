#pragma once
// One small interface over wall time, steady time, sleeps and timed callbacks, so that
// timing, schedules and debounces can run on a virtual clock in tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <stop_token>

namespace vo28 {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Nanos = std::chrono::nanoseconds;

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual WallTime WallNow() = 0;
  virtual SteadyTime SteadyNow() = 0;
  // Blocks until `until` is reached or `st` is stopped; true when the time was reached.
  virtual bool SleepUntil(SteadyTime until, std::stop_token st) = 0;
  // Calls `fn` once at `when` on the source's timer thread (keep it short: post the real
  // work elsewhere). Returns an id for Cancel; ids are never 0.
  virtual std::uint64_t Schedule(SteadyTime when, std::function<void()> fn) = 0;
  // Removes a scheduled call; true when it had not started yet.
  virtual bool Cancel(std::uint64_t id) = 0;

  bool SleepFor(Nanos d, std::stop_token st) { return SleepUntil(SteadyNow() + d, std::move(st)); }
};

// The real clocks of the machine; its timer thread lives for the whole process.
TimeSource& SystemTime();

// A clock that moves only when told to: Advance runs the scheduled calls that fall due, in
// time order, on the calling thread, and wakes the sleepers whose time has come.
class VirtualTime : public TimeSource {
 public:
  explicit VirtualTime(WallTime wall_start = WallTime{} + std::chrono::hours(24 * 365 * 56));

  WallTime WallNow() override;
  SteadyTime SteadyNow() override;
  bool SleepUntil(SteadyTime until, std::stop_token st) override;
  std::uint64_t Schedule(SteadyTime when, std::function<void()> fn) override;
  bool Cancel(std::uint64_t id) override;

  void Advance(Nanos d);
  // Moves the wall clock alone (a jump of the machine's time); steady time is unchanged.
  void SetWall(WallTime t);
  // Number of threads blocked in SleepUntil right now (lets tests wait for a sleeper).
  int Sleepers();
  // Waits (in real time, up to `limit`) until at least `n` threads sleep on this clock.
  bool WaitForSleepers(int n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Waits (in real time, up to `limit`) until at least `n` threads sleep on this clock and
  // none of them is due: every thread woken by the last Advance has run on and slept again.
  bool WaitForQuiet(int n, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
  // Scheduled calls not run yet; and a wait (in real time, up to `limit`) until at least `n`
  // are (lets tests wait for a task that set itself a time-out on this clock).
  int Pending();
  bool WaitForPending(int n, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  SteadyTime steady_;
  WallTime wall_;
  std::uint64_t next_id_ = 1;
  int sleepers_ = 0;
  std::multiset<SteadyTime> sleeping_until_;
  std::multimap<SteadyTime, std::pair<std::uint64_t, std::function<void()>>> timers_;
};

}  // namespace vo28
