#include "core/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define VO28_TSAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VO28_TSAN_FIBERS 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VO28_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VO28_ASAN_FIBERS 1
#endif
#endif

#ifdef VO28_ASAN_FIBERS
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, std::size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, std::size_t* size_old);
}
#endif

#ifdef VO28_TSAN_FIBERS
extern "C" {
void* __tsan_get_current_fiber(void);
void* __tsan_create_fiber(unsigned flags);
void __tsan_destroy_fiber(void* fiber);
void __tsan_switch_to_fiber(void* fiber, unsigned flags);
}
#endif

namespace vo28::fiber {
namespace {

// A task's own stack: deep enough for a pass (SQLite, JSON, formatting), with a guard region
// below it. Only the pages a task touches become resident. The guard is 64 KB, not one page:
// a function with a large frame could otherwise step over one page into the memory below
// (another task's stack) instead of faulting.
constexpr std::size_t kStackSize = 512 * 1024;
constexpr std::size_t kGuardSize = 64 * 1024;
// Stacks of ended tasks kept for the next ones. At a send moment every account's pass waits
// for its answer at once, each on a stack of its own: keeping enough for some 1,000 of them
// means the next issue maps none. Mapping, guarding and unmapping hundreds of stacks each
// issue takes the process's memory-map lock three times a stack, and every other thread that
// maps memory meanwhile (the window thread for its larger buffers, any arena growing) waited
// for it, up to 160 ms on a busy machine.
constexpr std::size_t kKeptStacks = 1024;
// What a kept stack keeps resident: its top pages, which every task uses (most passes stay
// within 16 KB). The rest is given back when the stack is kept, so that a pass that once went
// deep does not leave its deepest pages held for the rest of the day.
constexpr std::size_t kKeptResident = 64 * 1024;

std::size_t guardSize() {
  static const std::size_t p = std::max<std::size_t>(kGuardSize, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  return p;
}

std::mutex g_stacks_mu;
std::vector<void*> g_stacks;
std::atomic<std::int64_t> g_mapped{0};

void* takeStack() {
  {
    std::lock_guard lk(g_stacks_mu);
    if (!g_stacks.empty()) {
      void* s = g_stacks.back();
      g_stacks.pop_back();
      return s;
    }
  }
  const std::size_t guard = guardSize();
  void* p = ::mmap(nullptr, kStackSize + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::mprotect(p, guard, PROT_NONE);
  g_mapped.fetch_add(1);
  return p;
}

void giveStack(void* s) {
  // Released before the stack is offered, so no task ever starts on a stack losing its pages.
  ::madvise(static_cast<char*>(s) + guardSize(), kStackSize - kKeptResident, MADV_DONTNEED);
  {
    std::lock_guard lk(g_stacks_mu);
    if (g_stacks.size() < kKeptStacks) {
      g_stacks.push_back(s);
      return;
    }
  }
  ::munmap(s, kStackSize + guardSize());
}

std::atomic<std::int64_t> g_alive{0};

// The C++ runtime keeps the exceptions being handled (the stack of catch blocks that have not
// ended) and the count of exceptions in flight per thread. A task that waits inside a catch
// block may go on on another worker, and other tasks throw and catch on its worker meanwhile:
// with the thread's record shared, one task's catch block would end another's exception
// (freeing it while it is still used) and `throw;` would rethrow the wrong one. So each task
// carries its own record: the worker's is put aside while a task runs and put back when the
// task gives the thread back. The layout is the runtime's (the Itanium C++ ABI's).
struct EHGlobals {
  void* caughtExceptions = nullptr;
  unsigned int uncaughtExceptions = 0;
};

EHGlobals* threadEHGlobals() { return reinterpret_cast<EHGlobals*>(abi::__cxa_get_globals()); }

thread_local std::int64_t t_local[kTaskLocalSlots] = {};

}  // namespace

struct Fiber::Impl {
  std::function<void()> body;
  std::function<void()> onWake;
  ucontext_t self{};
  ucontext_t caller{};
  void* stack = nullptr;
  bool started = false;
  bool done = false;
  int blocking = 0;
  std::int64_t local[kTaskLocalSlots] = {};
  EHGlobals eh;
#ifdef VO28_TSAN_FIBERS
  void* tsanSelf = nullptr;
  void* tsanCaller = nullptr;
#endif
#ifdef VO28_ASAN_FIBERS
  // The stack of the thread that resumed the task last, for the switch back to it.
  const void* callerBottom = nullptr;
  std::size_t callerSize = 0;
  void* fakeSelf = nullptr;
#endif

  static void entry(unsigned hi, unsigned lo);
  void suspend();
};

namespace {

thread_local Fiber::Impl* t_current = nullptr;

// Read through a call that is never inlined: a task may go on on another thread, and the
// address of a thread-local must be taken anew after every switch.
[[gnu::noinline]] Fiber::Impl* current() { return t_current; }
[[gnu::noinline]] void setCurrent(Fiber::Impl* f) { t_current = f; }
[[gnu::noinline]] std::int64_t& threadLocal(int slot) { return t_local[slot]; }

void blockingAwait(const std::function<void(Wake)>& arm) {
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
  };
  auto st = std::make_shared<State>();
  arm([st] {
    {
      std::lock_guard lk(st->m);
      st->woken = true;
    }
    st->cv.notify_all();
  });
  std::unique_lock lk(st->m);
  st->cv.wait(lk, [&] { return st->woken; });
}

}  // namespace

void Fiber::Impl::entry(unsigned hi, unsigned lo) {
  auto* f = reinterpret_cast<Impl*>((static_cast<std::uintptr_t>(hi) << 32) | static_cast<std::uintptr_t>(lo));
#ifdef VO28_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &f->callerBottom, &f->callerSize);
#endif
  try {
    f->body();
  } catch (...) {
    // A task reports its own failures; an exception must never leave the task's stack.
  }
  f->done = true;
#ifdef VO28_TSAN_FIBERS
  __tsan_switch_to_fiber(f->tsanCaller, 0);
#endif
#ifdef VO28_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, f->callerBottom, f->callerSize);
#endif
  ::swapcontext(&f->self, &f->caller);
  std::abort();  // an ended task is never resumed
}

void Fiber::Impl::suspend() {
#ifdef VO28_TSAN_FIBERS
  __tsan_switch_to_fiber(tsanCaller, 0);
#endif
#ifdef VO28_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&fakeSelf, callerBottom, callerSize);
#endif
  ::swapcontext(&self, &caller);
#ifdef VO28_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fakeSelf, &callerBottom, &callerSize);
#endif
}

Fiber::Fiber(std::function<void()> body, std::function<void()> onWake) : impl_(std::make_unique<Impl>()) {
  impl_->body = std::move(body);
  impl_->onWake = std::move(onWake);
  g_alive.fetch_add(1);
}

Fiber::~Fiber() {
  if (impl_->stack) giveStack(impl_->stack);
#ifdef VO28_TSAN_FIBERS
  if (impl_->tsanSelf) __tsan_destroy_fiber(impl_->tsanSelf);
#endif
  g_alive.fetch_sub(1);
}

bool Fiber::Resume() {
  Impl* f = impl_.get();
  if (f->done) return true;
  if (!f->started) {
    f->started = true;
    f->stack = takeStack();
    ::getcontext(&f->self);
    f->self.uc_stack.ss_sp = static_cast<char*>(f->stack) + guardSize();
    f->self.uc_stack.ss_size = kStackSize;
    f->self.uc_link = nullptr;
    const auto addr = reinterpret_cast<std::uintptr_t>(f);
    ::makecontext(&f->self, reinterpret_cast<void (*)()>(&Impl::entry), 2, static_cast<unsigned>(addr >> 32),
                  static_cast<unsigned>(addr & 0xffffffffu));
#ifdef VO28_TSAN_FIBERS
    f->tsanSelf = __tsan_create_fiber(0);
#endif
  }
  Impl* prev = current();
  setCurrent(f);
  EHGlobals* eh = threadEHGlobals();
  const EHGlobals workers = *eh;
  *eh = f->eh;
#ifdef VO28_TSAN_FIBERS
  f->tsanCaller = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(f->tsanSelf, 0);
#endif
#ifdef VO28_ASAN_FIBERS
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, static_cast<char*>(f->stack) + guardSize(), kStackSize);
#endif
  ::swapcontext(&f->caller, &f->self);
#ifdef VO28_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  // Back on the thread that resumed the task (this frame never moves between threads).
  f->eh = *eh;
  *eh = workers;
  setCurrent(prev);
  return f->done;
}

std::int64_t Fiber::Alive() { return g_alive.load(); }

std::int64_t Fiber::StacksMapped() { return g_mapped.load(); }

bool CanSuspend() {
  Fiber::Impl* f = current();
  return f && f->blocking == 0;
}

void Await(const std::function<void(Wake)>& arm) {
  Fiber::Impl* f = current();
  if (!f || f->blocking > 0) {
    blockingAwait(arm);
    return;
  }
  auto fired = std::make_shared<std::atomic<bool>>(false);
  arm([fired, onWake = f->onWake] {
    if (!fired->exchange(true)) onWake();
  });
  f->suspend();
  // Going on, perhaps on another thread: the scheduler's Resume set this thread's current task.
}

BlockingScope::BlockingScope() {
  if (auto* f = current()) ++f->blocking;
}

BlockingScope::~BlockingScope() {
  if (auto* f = current()) --f->blocking;
}

std::int64_t& TaskLocal(TaskSlot slot) {
  if (auto* f = current()) return f->local[slot];
  return threadLocal(slot);
}

}  // namespace vo28::fiber
