#pragma once
// A mutex for short sections taken by many threads at once (a pool's queue, a connection
// cache). It tries for a moment before it blocks: on a busy machine, putting a thread to sleep
// and waking it again costs far more than the few instructions the holder still has to run.
// Satisfies Lockable, so it goes with std::lock_guard, std::unique_lock and
// std::condition_variable_any.

#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#define VO28_SPIN_PAUSE() _mm_pause()
#else
#define VO28_SPIN_PAUSE() std::this_thread::yield()
#endif

namespace vo28 {

class SpinThenBlockMutex {
 public:
  void lock() {
    for (int i = 0; i < kTries; ++i) {
      if (m_.try_lock()) return;
      for (int k = 0; k < (i < 2 ? 1 : 4); ++k) VO28_SPIN_PAUSE();
    }
    m_.lock();
  }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  // About a hundred pauses at most: a few microseconds, less than one sleep and wake-up.
  static constexpr int kTries = 30;
  std::mutex m_;
};

}  // namespace vo28
