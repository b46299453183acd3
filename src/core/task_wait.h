#pragma once
// Tasks that wait for something another task will do (a shared fetch ending, a lock let go)
// without holding their worker meanwhile, each to its own bound. The waiters of one thing are
// kept under the owner's own mutex: the owner changes its state and calls Notify under it, and
// a waiter looks at that state again under it when Wait returns.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/context.h"
#include "core/fiber.h"

namespace vo28 {

class TaskWaitList {
 public:
  // Called with `lk` (the owner's mutex) held: lets it go, waits until a Notify, `until` (on
  // `ts`) or the end of `ctx`, and takes it again. On a task the worker takes
  // other work meanwhile. It may return without any of these having happened: the caller
  // looks at what it waits for again.
  void Wait(std::unique_lock<std::mutex>& lk, const Context& ctx, TimeSource& ts,
            std::optional<SteadyTime> until = std::nullopt);
  // Wakes every waiter. Called with the owner's mutex held.
  void NotifyAll();
  bool Empty() const { return waiters_.empty(); }
  std::size_t Size() const { return waiters_.size(); }

 private:
  struct Waiter {
    fiber::Wake wake;
  };
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace vo28
