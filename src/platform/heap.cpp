#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vo28::platform {

void ConfigureHeap() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 2);
  // Setting the bound at all keeps it from moving.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void ReleaseFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::size_t FreeHeapBytes() {
#if defined(__GLIBC__)
  return ::mallinfo2().fordblks;
#else
  return 0;
#endif
}

bool ReleaseFreeHeapAbove(std::size_t above) {
  if (FreeHeapBytes() <= above) return false;
  ReleaseFreeHeap();
  return true;
}

HeapTrimmer::HeapTrimmer(TimeSource& ts, std::chrono::nanoseconds every, std::function<void()> trim) {
  // The turns are counted from here, not from when the thread first sleeps, so they keep
  // their times whatever the thread's start costs.
  const SteadyTime first = ts.SteadyNow() + every;
  thread_ = std::jthread([&ts, every, first, trim = std::move(trim)](std::stop_token st) {
    for (SteadyTime next = first;;) {
      if (!ts.SleepUntil(next, st) || st.stop_requested()) return;
      trim();
      // Turns missed meanwhile (a suspended machine) are dropped: one trim covers them.
      const SteadyTime now = ts.SteadyNow();
      next += every;
      if (next <= now) next += every * ((now - next) / every + 1);
    }
  });
}

HeapTrimmer::~HeapTrimmer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vo28::platform
