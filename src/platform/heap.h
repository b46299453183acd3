#pragma once
// Process-wide settings of the C heap, made once at the top of main before any thread starts,
// and the trimming that keeps a day-long run's resident size to what it uses.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/time_source.h"

namespace vo28::platform {

// Keeps the C library's heap to a couple of arenas. The engines' tasks move between worker
// threads, and with an arena per thread every arena keeps the high-water mark of whatever ran
// on it: with dozens of threads the resident size of a day-long run climbs and never comes
// back. Two arenas keep far less of it (a 200-account run stays flat) for some more lock
// traffic in malloc.
// Large blocks (128 KB and up) are always mapped apart and go back to the system when freed.
// By default the C library raises that bound to the size of every large block freed (up to
// 32 MB), after which the statistics pass's and the big answers' buffers are carved from the
// heap and the small blocks allocated meanwhile keep the space under them held.
// No effect where the C library is not glibc.
void ConfigureHeap();

// Gives the whole free pages inside the heap back to the system. The C library returns only
// the free memory at the top of a heap by itself; at a send moment hundreds of passes allocate
// and free at once, and a few blocks that outlive them leave the freed memory below them held
// (at 500 accounts over 100 MB held against some 40 MB in use), more of it as the day goes on.
void ReleaseFreeHeap();

// Calls `trim` (ReleaseFreeHeap) every `every` on a thread of its own, from one `every` after
// its start (turns missed while the machine slept are dropped), until it is destroyed; the
// destructor does not wait for the next turn. Trimming holds each arena's lock while it walks
// the arena, and every allocation in that arena waits meanwhile, the window thread's included:
// some 20 ms at 500 accounts on a quiet machine, but 220 to 411 ms (half of it on the trimming
// thread's CPU) on a machine whose cores are all busy, and the window thread then stalls as
// long when it needs the main arena meanwhile. So it runs seldom, off the window thread; the
// stall it can still cause is a known limit.
class HeapTrimmer {
 public:
  HeapTrimmer(TimeSource& ts, std::chrono::nanoseconds every, std::function<void()> trim = ReleaseFreeHeap);
  ~HeapTrimmer();
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

 private:
  std::jthread thread_;
};

// How often the program trims.
inline constexpr std::chrono::minutes kHeapTrimEvery{5};

}  // namespace vo28::platform
