/*
 * Implements the two clocks behind TimeSource. SystemTimeSource keeps callbacks in a time-ordered
 * multimap with an id index; its own thread sleeps on a condition variable until the earliest
 * entry and runs each due callback with the lock let go. VirtualTime keeps steady and wall time
 * under one mutex and moves them only in Advance, which runs the due callbacks in time order on
 * the caller's thread. Sleepers list their target times, so tests can poll until every woken
 * thread has slept again.
 */
#include "core/time_source.h"

#include "core/parker.h"

#include <thread>
#include <unordered_map>

namespace vo28 {

namespace {

using TimerMap = std::multimap<SteadyTime, std::pair<std::uint64_t, std::function<void()>>>;

// Scans every entry for the id. It returns false when the call already ran or was cancelled.
bool eraseTimer(TimerMap& timers, std::uint64_t id) {
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->second.first == id) {
      timers.erase(it);
      return true;
    }
  }
  return false;
}

class SystemTimeSource final : public TimeSource {
 public:
  // thread_ is the last member, so the loop starts only after the mutex, map and index exist. It
  // is also the first destroyed: the jthread stops and joins before they go.
  SystemTimeSource() : thread_([this](std::stop_token st) { loop(st); }) {}

  WallTime WallNow() override { return std::chrono::system_clock::now(); }
  SteadyTime SteadyNow() override { return std::chrono::steady_clock::now(); }

  // ParkUntil may return early, so the loop checks the clock again. It returns true only once
  // `until` is reached and false once a stop arrives; the stop_callback unparks the thread.
  bool SleepUntil(SteadyTime until, std::stop_token st) override {
    if (st.stop_requested()) return false;
    Parker p;
    std::stop_callback onStop(st, [&p] { p.Unpark(); });
    while (!st.stop_requested()) {
      if (std::chrono::steady_clock::now() >= until) return true;
      (void)p.ParkUntil(until);
    }
    return false;
  }

  // byID_ holds the multimap iterator, which stays valid until its entry is erased, so Cancel
  // needs no scan. An entry tied with an existing time goes after it, so begin() means strictly
  // earliest.
  std::uint64_t Schedule(SteadyTime when, std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    auto id = next_id_++;
    auto it = timers_.emplace(when, std::make_pair(id, std::move(fn)));
    byID_.emplace(id, it);
    // The timer thread sleeps until the earliest entry: it needs waking only when the new
    // entry comes before it. Request time-outs are scheduled and cancelled hundreds of times
    // a second, nearly always after the entries already queued.
    if (it == timers_.begin()) cv_.notify_all();
    return id;
  }

  bool Cancel(std::uint64_t id) override {
    std::lock_guard lk(mu_);
    auto at = byID_.find(id);
    if (at == byID_.end()) return false;
    timers_.erase(at->second);
    byID_.erase(at);
    return true;
  }

 private:
  // The timed wait ends early only for an entry strictly earlier than the one slept for. Each
  // `continue` reads begin() again, since that entry may have been cancelled meanwhile.
  void loop(std::stop_token st) {
    std::unique_lock lk(mu_);
    while (!st.stop_requested()) {
      if (timers_.empty()) {
        cv_.wait(lk, st, [this] { return !timers_.empty(); });
        continue;
      }
      auto it = timers_.begin();
      if (std::chrono::steady_clock::now() < it->first) {
        auto when = it->first;
        cv_.wait_until(lk, st, when, [this, when] {
          return !timers_.empty() && timers_.begin()->first < when;
        });
        continue;
      }
      // The entry is removed before the call, so Cancel of its id returns false from then on. The
      // call runs unlocked so it may Schedule or Cancel itself.
      auto fn = std::move(it->second.second);
      byID_.erase(it->second.first);
      timers_.erase(it);
      lk.unlock();
      fn();
      lk.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::uint64_t next_id_ = 1;
  TimerMap timers_;
  std::unordered_map<std::uint64_t, TimerMap::iterator> byID_;
  std::jthread thread_;
};

}  // namespace

TimeSource& SystemTime() {
  // Never destroyed: callbacks may still be scheduled while the process exits.
  static auto* ts = new SystemTimeSource();
  return *ts;
}

VirtualTime::VirtualTime(WallTime wall_start) : steady_(SteadyTime{} + std::chrono::hours(1)), wall_(wall_start) {}

WallTime VirtualTime::WallNow() {
  std::lock_guard lk(mu_);
  return wall_;
}

SteadyTime VirtualTime::SteadyNow() {
  std::lock_guard lk(mu_);
  return steady_;
}

bool VirtualTime::SleepUntil(SteadyTime until, std::stop_token st) {
  std::unique_lock lk(mu_);
  ++sleepers_;
  auto mine = sleeping_until_.insert(until);
  cv_.notify_all();
  bool reached = cv_.wait(lk, st, [&] { return steady_ >= until; });
  --sleepers_;
  sleeping_until_.erase(mine);
  return reached;
}

std::uint64_t VirtualTime::Schedule(SteadyTime when, std::function<void()> fn) {
  std::lock_guard lk(mu_);
  auto id = next_id_++;
  timers_.emplace(when, std::make_pair(id, std::move(fn)));
  return id;
}

bool VirtualTime::Cancel(std::uint64_t id) {
  std::lock_guard lk(mu_);
  return eraseTimer(timers_, id);
}

// Example: at T with timers at T+2 and T+5, Advance(3) moves to T+2, runs the first, stops before
// T+5 and adds the last 1. Timers added by a callback within the target run too.
void VirtualTime::Advance(Nanos d) {
  std::unique_lock lk(mu_);
  const SteadyTime target = steady_ + d;
  for (;;) {
    auto it = timers_.begin();
    if (it == timers_.end() || it->first > target) break;
    auto step = it->first - steady_;
    // A timer set in the past runs at the current time: the clock never moves back.
    if (step > Nanos::zero()) {
      steady_ += step;
      wall_ += std::chrono::duration_cast<WallTime::duration>(step);
    }
    auto fn = std::move(it->second.second);
    timers_.erase(it);
    cv_.notify_all();
    lk.unlock();
    fn();
    lk.lock();
  }
  auto rest = target - steady_;
  steady_ = target;
  // Wall time moves by the same amount, so a SetWall jump stays as an offset.
  wall_ += std::chrono::duration_cast<WallTime::duration>(rest);
  cv_.notify_all();
}

void VirtualTime::SetWall(WallTime t) {
  std::lock_guard lk(mu_);
  wall_ = t;
}

int VirtualTime::Pending() {
  std::lock_guard lk(mu_);
  return static_cast<int>(timers_.size());
}

bool VirtualTime::WaitForPending(int n, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (Pending() < n) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int VirtualTime::Sleepers() {
  std::lock_guard lk(mu_);
  return sleepers_;
}

bool VirtualTime::WaitForQuiet(int n, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::unique_lock lk(mu_);
  // A sleeper whose time has come but which has not yet left SleepUntil still counts as due.
  while (sleepers_ < n || (!sleeping_until_.empty() && *sleeping_until_.begin() <= steady_)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lk.lock();
  }
  return true;
}

bool VirtualTime::WaitForSleepers(int n, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::unique_lock lk(mu_);
  while (sleepers_ < n) {
    if (std::chrono::steady_clock::now() >= end) return false;
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lk.lock();
  }
  return true;
}

}  // namespace vo28
