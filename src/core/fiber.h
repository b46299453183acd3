#pragma once
// Tasks that give their thread back while they wait. The scheduler runs every task and every
// loop pass on a small stack of its own (a fiber); when such a task waits for something that
// comes from elsewhere (an HTTP answer from the I/O threads, another task's end), it is set
// aside and its worker takes other work; once the awaited thing calls the wake, the task goes
// on, on whichever worker is free. Code outside the scheduler (the window, plain threads)
// waits by blocking as before: `Await` works on both.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace vo28::fiber {

// Lets a suspended task go on. Callable once from any thread (later calls do nothing); it
// never runs the task itself, it only hands it back to its scheduler.
using Wake = std::function<void()>;

// Waits until the wake given to `arm` is called. `arm` runs at once on the caller's thread and
// must hand the wake to whatever will end the wait (it may call it at once). On a fiber the
// thread goes back to its scheduler meanwhile; elsewhere, or inside a BlockingScope, the
// thread blocks.
void Await(const std::function<void(Wake)>& arm);

// Whether a wait here would give the thread back.
bool CanSuspend();

// Waits inside this scope block the thread: for a task that others wait for while they hold
// their own threads (one fetch that many share, a lock held across a request), so that it
// never needs a free worker to finish.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;
};

// Values that belong to the running task and follow it across threads (a thread-local would
// stay behind on the thread the task left). Outside a fiber: the thread's own. Each user owns
// one slot, below kTaskLocalSlots.
enum TaskSlot : int {
  kTaskRunnerID = 0,       // the bet runner whose pass runs here
  kTaskSilentCaptcha = 1,  // depth of silent-captcha scopes
  kTaskLocalSlots = 2,
};
std::int64_t& TaskLocal(TaskSlot slot = kTaskRunnerID);

// One task on its own stack. Used by the scheduler.
class Fiber {
 public:
  // `onWake`: called (on any thread) when the suspended task may go on; it must arrange for
  // Resume to be called, once.
  Fiber(std::function<void()> body, std::function<void()> onWake);
  // A task that is set aside (started, not ended) is never freed: its stack and record are
  // kept for the rest of the process, since records on that stack may still be linked from
  // elsewhere (a std::stop_callback in its stop state).
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Runs the task until it ends (true) or suspends (false).
  bool Resume();

  // Fibers alive in the process (tests, figures).
  static std::int64_t Alive();
  // Task stacks mapped so far in the process; most tasks run on a kept one (tests, figures).
  static std::int64_t StacksMapped();
  // Tasks dropped while they waited, kept with their stacks rather than freed (tests).
  static std::int64_t Kept();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vo28::fiber
