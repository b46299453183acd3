// Task stacks: a burst of waiting tasks leaves its stacks for the next burst, and a kept stack
// holds only its top pages however deep its last task went.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/fiber.h"

using namespace vo28;

namespace {

// Whether the page holding `addr` is resident.
bool resident(std::uintptr_t addr) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  unsigned char in = 0;
  void* start = reinterpret_cast<void*>(addr & ~(page - 1));
  if (::mincore(start, page, &in) != 0) return false;
  return (in & 1) != 0;
}

// Goes some 256 KB down the stack, touching every page, and leaves the deepest address.
__attribute__((noinline)) void goDeep(std::uintptr_t* deepest) {
  volatile char frame[256 * 1024];
  for (std::size_t i = 0; i < sizeof frame; i += 1024) frame[i] = 1;
  *deepest = reinterpret_cast<std::uintptr_t>(&frame[0]);
}

// `n` tasks that all wait at once, as the passes of a send moment wait for their answers; the
// first goes deep before it waits. Then every one is woken and runs to its end.
void burst(int n, std::uintptr_t* deepest) {
  std::vector<fiber::Wake> wakes(n);
  std::vector<std::unique_ptr<fiber::Fiber>> tasks;
  for (int i = 0; i < n; ++i) {
    tasks.push_back(std::make_unique<fiber::Fiber>(
        [&wakes, i, deepest] {
          if (i == 0 && deepest) goDeep(deepest);
          fiber::Await([&wakes, i](fiber::Wake w) { wakes[i] = std::move(w); });
        },
        [] {}));
    ASSERT_FALSE(tasks.back()->Resume());
  }
  for (int i = 0; i < n; ++i) {
    wakes[i]();
    ASSERT_TRUE(tasks[i]->Resume());
  }
}

TEST(FiberStacks, ABurstLeavesItsStacksForTheNextWithOnlyTheirTopPagesHeld) {
  constexpr int kBurst = 400;
  std::uintptr_t deepest = 0;
  burst(kBurst, &deepest);
  ASSERT_NE(deepest, 0u);
  // The stack of the task that went deep is kept, its deep pages given back.
  EXPECT_FALSE(resident(deepest));
  const std::int64_t mapped = fiber::Fiber::StacksMapped();
  burst(kBurst, nullptr);
  EXPECT_EQ(fiber::Fiber::StacksMapped(), mapped) << "the second burst ran on the first one's stacks";
}

}  // namespace
