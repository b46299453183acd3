#pragma once
// One thread's sleep until another lets it go on: a single permit that `Unpark` gives and
// `Park` takes. On Linux it is one futex word, so a hand-over costs the sleeper's wait and the
// waker's wake and nothing else; a mutex and condition variable cost a third call on top
// (the mutex that the woken thread takes back is always unlocked with a wake), and hundreds
// of hand-overs a second between the schedulers' threads make that count.

#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace vo28 {

class Parker {
 public:
  using Clock = std::chrono::steady_clock;

  // Lets the parked thread go on, or the next Park return at once. Any thread, any time.
  void Unpark() {
#if defined(__linux__)
    if (state_.exchange(kPermit, std::memory_order_release) == kParked) {
      ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
#else
    {
      std::lock_guard lk(m_);
      permit_ = true;
    }
    cv_.notify_one();
#endif
  }

  // Waits for the permit and takes it. One thread parks at a time.
  void Park() { (void)wait(nullptr); }

  // Waits for the permit until `deadline`; true when it was taken, false when the time ran out.
  bool ParkUntil(Clock::time_point deadline) { return wait(&deadline); }

 private:
#if defined(__linux__)
  static constexpr std::uint32_t kEmpty = 0, kPermit = 1, kParked = 2;

  bool wait(const Clock::time_point* deadline) {
    for (;;) {
      // Take a permit that is there; otherwise announce the sleep (an Unpark between the two
      // turns kParked into kPermit, and the futex call then returns at once).
      std::uint32_t s = state_.load(std::memory_order_acquire);
      if (s == kPermit) {
        if (state_.compare_exchange_strong(s, kEmpty, std::memory_order_acquire)) return true;
        continue;
      }
      if (s == kEmpty && !state_.compare_exchange_strong(s, kParked, std::memory_order_acquire)) continue;
      timespec rel{};
      timespec* timeout = nullptr;
      if (deadline) {
        const auto left = *deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
          // Out of time: withdraw the announcement unless a permit came meanwhile.
          std::uint32_t parked = kParked;
          if (state_.compare_exchange_strong(parked, kEmpty, std::memory_order_acquire)) return false;
          continue;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        rel.tv_sec = static_cast<time_t>(ns / 1000000000);
        rel.tv_nsec = static_cast<long>(ns % 1000000000);
        timeout = &rel;
      }
      ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, kParked, timeout, nullptr,
                0);
      // Woken, timed out, interrupted or never asleep: the loop looks at the word again.
    }
  }

  std::atomic<std::uint32_t> state_{kEmpty};
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
#else
  bool wait(const Clock::time_point* deadline) {
    std::unique_lock lk(m_);
    if (deadline) {
      if (!cv_.wait_until(lk, *deadline, [&] { return permit_; })) return false;
    } else {
      cv_.wait(lk, [&] { return permit_; });
    }
    permit_ = false;
    return true;
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool permit_ = false;
#endif
};

}  // namespace vo28
