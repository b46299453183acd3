#pragma once
// Process-wide settings of the C heap, made once at the top of main before any thread starts,
// and the trimming that keeps a day-long run's resident size to what it uses.

#include <atomic>
#include <chrono>
#include <cstddef>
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
// and free at once, and a few blocks that outlive them leave the freed memory below them held.
// It holds each arena's lock while it walks that arena and hands every free run of pages back
// with a system call of its own, and every allocation in that arena waits meanwhile, the window
// thread's included: some 20 ms at 500 accounts on a quiet machine, but 250 to 400 ms on one
// whose cores are all busy (each call then takes 0.3 ms to 13 ms).
void ReleaseFreeHeap();

// The free memory the C heap keeps for reuse, in bytes (0 where the C library is not glibc).
// Counting it walks the arenas' free lists without a system call, so it costs little.
std::size_t FreeHeapBytes();

// Trims (ReleaseFreeHeap) only when the heap keeps more than `above` bytes free; true when it
// did. A heap whose free memory stays below the bound is reused as it is, and never pays a trim.
bool ReleaseFreeHeapAbove(std::size_t above);

// Calls `trim` every `every` on a thread of its own, from one `every` after its start (turns
// missed while the machine slept are dropped), until it is destroyed; the destructor does not
// wait for the next turn.
class HeapTrimmer {
 public:
  HeapTrimmer(TimeSource& ts, std::chrono::nanoseconds every, std::function<void()> trim);
  ~HeapTrimmer();
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

 private:
  std::jthread thread_;
};

// How the program trims: it looks every minute and trims when more than 32 MB are free. At 500
// accounts the heap keeps some 12 to 17 MB free all day (the holes each send moment leaves and
// the next one fills again); trimming them every few minutes gave back little that stayed given
// back, and stalled the window thread a few hundred ms each time on a busy machine. The bound
// still catches a heap whose free memory keeps growing.
inline constexpr std::chrono::minutes kHeapCheckEvery{1};
inline constexpr std::size_t kHeapTrimAbove = std::size_t{32} << 20;
inline bool ReleaseFreeHeapIfMuchIsFree() { return ReleaseFreeHeapAbove(kHeapTrimAbove); }

}  // namespace vo28::platform
