#include "core/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
void __lsan_register_root_region(const void* p, std::size_t size);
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

// The switch between a thread and a task's stack. On x86-64 it saves and loads only what the
// calling convention asks a callee to keep (six registers and the floating-point control
// words), with no system call; `swapcontext` also saves and sets the signal mask, a system
// call at every switch, five per task that waits once, thousands a second at a send moment.
#if defined(__x86_64__) && defined(__linux__)
#define VO28_FIBER_ASM 1
extern "C" {
// Saves the caller's registers on its stack, stores that stack pointer in `*from`, and goes on
// where `to` was saved (or, for a new task, where its first frame says).
void vo28_fiber_switch(void** from, void* to);
// A new task's first frame returns here: r12 holds the task, r13 the function to call with it.
void vo28_fiber_start();
}
asm(R"(
  .pushsection .text
  .globl vo28_fiber_switch
  .type vo28_fiber_switch,@function
  .p2align 4
vo28_fiber_switch:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size vo28_fiber_switch, .-vo28_fiber_switch

  .globl vo28_fiber_start
  .type vo28_fiber_start,@function
  .p2align 4
vo28_fiber_start:
  movq %r12, %rdi
  callq *%r13
  ud2
  .size vo28_fiber_start, .-vo28_fiber_start
  .popsection
)");
#else
#include <ucontext.h>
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

// Giving the deep pages back is a system call that takes the memory-map lock, so it is made
// only when a task went below the kept pages (the page just under them is no longer all
// zeros: a task that goes deeper writes its frames there on the way down), and at the latest
// at every 64th return of the stack, for a task whose large frame stepped over that page.
constexpr std::uint32_t kReleaseEvery = 64;

struct Stack {
  void* base = nullptr;       // the mapping, guard first
  std::uint32_t returns = 0;  // since its deep pages were last given back
};

std::mutex g_stacks_mu;
std::vector<Stack> g_stacks;
std::atomic<std::int64_t> g_mapped{0};

Stack takeStack() {
  {
    std::lock_guard lk(g_stacks_mu);
    if (!g_stacks.empty()) {
      Stack s = g_stacks.back();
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
  return Stack{p, 0};
}

// Whether a task wrote below the kept top of the stack: the page just under it was all zeros
// when the deep pages were last given back (or the stack mapped). Not checked by the address
// sanitizer: it reads memory below every live frame, which it may still mark as a frame's.
__attribute__((no_sanitize("address"))) bool wentDeep(const Stack& s) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto* at = reinterpret_cast<const std::uint64_t*>(static_cast<const char*>(s.base) + guardSize() +
                                                           kStackSize - kKeptResident - page);
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < page / sizeof(std::uint64_t); ++i) any |= at[i];
  return any != 0;
}

void giveStack(Stack s) {
  // Released before the stack is offered, so no task ever starts on a stack losing its pages.
  if (++s.returns >= kReleaseEvery || wentDeep(s)) {
    ::madvise(static_cast<char*>(s.base) + guardSize(), kStackSize - kKeptResident, MADV_DONTNEED);
    s.returns = 0;
  }
  {
    std::lock_guard lk(g_stacks_mu);
    if (g_stacks.size() < kKeptStacks) {
      g_stacks.push_back(s);
      return;
    }
  }
  ::munmap(s.base, kStackSize + guardSize());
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
#ifdef VO28_FIBER_ASM
  void* self = nullptr;    // the task's stack pointer while it is set aside
  void* caller = nullptr;  // the resuming thread's, while the task runs
#else
  ucontext_t self{};
  ucontext_t caller{};
#endif
  Stack stack;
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

#ifdef VO28_FIBER_ASM
  static void entry(Impl* f);
#else
  static void entry(unsigned hi, unsigned lo);
#endif
  void suspend();
  // Back to the thread that resumed the task.
  void switchOut() {
#ifdef VO28_FIBER_ASM
    vo28_fiber_switch(&self, caller);
#else
    ::swapcontext(&self, &caller);
#endif
  }
};

namespace {

// Task records are kept for the next tasks: each is some hundred bytes (two kilobytes with
// `ucontext_t`), made and freed for every pass of every loop.
constexpr std::size_t kKeptImpls = 1024;
std::mutex g_impls_mu;
// Never destroyed, so the records kept at exit stay reachable for the leak checker.
std::vector<Fiber::Impl*>& keptImpls() {
  static auto* v = new std::vector<Fiber::Impl*>;
  return *v;
}

Fiber::Impl* takeImpl() {
  {
    std::lock_guard lk(g_impls_mu);
    auto& impls = keptImpls();
    if (!impls.empty()) {
      Fiber::Impl* f = impls.back();
      impls.pop_back();
      return f;
    }
  }
  return new Fiber::Impl();
}

void giveImpl(Fiber::Impl* f) {
  {
    std::lock_guard lk(g_impls_mu);
    auto& impls = keptImpls();
    if (impls.size() < kKeptImpls) {
      impls.push_back(f);
      return;
    }
  }
  delete f;
}

}  // namespace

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

#ifdef VO28_FIBER_ASM
void Fiber::Impl::entry(Impl* f) {
#else
void Fiber::Impl::entry(unsigned hi, unsigned lo) {
  auto* f = reinterpret_cast<Impl*>((static_cast<std::uintptr_t>(hi) << 32) | static_cast<std::uintptr_t>(lo));
#endif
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
  f->switchOut();
  std::abort();  // an ended task is never resumed
}

void Fiber::Impl::suspend() {
#ifdef VO28_TSAN_FIBERS
  __tsan_switch_to_fiber(tsanCaller, 0);
#endif
#ifdef VO28_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&fakeSelf, callerBottom, callerSize);
#endif
  switchOut();
#ifdef VO28_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fakeSelf, &callerBottom, &callerSize);
#endif
}

Fiber::Fiber(std::function<void()> body, std::function<void()> onWake) : impl_(takeImpl()) {
  impl_->body = std::move(body);
  impl_->onWake = std::move(onWake);
  g_alive.fetch_add(1);
}

namespace {

// Tasks dropped while set aside, kept with their stacks for the rest of the process (the list
// is never destroyed, so they stay reachable at exit too).
std::mutex g_kept_mu;
std::vector<Fiber::Impl*>& suspendedKept() {
  static auto* v = new std::vector<Fiber::Impl*>;
  return *v;
}
std::atomic<std::int64_t> g_kept_count{0};

// A task dropped while it is set aside (its wake came after its scheduler closed, say) still
// has live frames on its stack, and others may point into them: a std::stop_callback there is
// linked into its stop state until its destructor runs, which it never will now. Freed, the
// stack would go to the next task, which would write over those records while a stop request
// still walks them. So it is never freed: the record and its stack stay as they are.
void keepSuspended(Fiber::Impl* f) {
  {
    std::lock_guard lk(g_kept_mu);
    suspendedKept().push_back(f);
  }
#ifdef VO28_ASAN_FIBERS
  // What the kept frames point at is held, not lost.
  __lsan_register_root_region(static_cast<char*>(f->stack.base) + guardSize(), kStackSize);
#endif
  const auto n = g_kept_count.fetch_add(1) + 1;
  std::fprintf(stderr, "fiber: a task was dropped while it waited; its stack is kept (%lld so far)\n",
               static_cast<long long>(n));
}

}  // namespace

Fiber::~Fiber() {
  Impl* f = impl_.release();
  if (f->started && !f->done) {
    keepSuspended(f);
    return;
  }
  if (f->stack.base) giveStack(f->stack);
#ifdef VO28_TSAN_FIBERS
  if (f->tsanSelf) __tsan_destroy_fiber(f->tsanSelf);
#endif
  *f = Impl{};  // back to the state of a new record for the next task
  giveImpl(f);
  g_alive.fetch_sub(1);
}

bool Fiber::Resume() {
  Impl* f = impl_.get();
  if (f->done) return true;
  if (!f->started) {
    f->started = true;
    f->stack = takeStack();
    char* const bottom = static_cast<char*>(f->stack.base) + guardSize();
#ifdef VO28_FIBER_ASM
    // The first frame, as vo28_fiber_switch leaves a task it sets aside: the control words
    // (the defaults), r15, r14, r13 = the entry, r12 = the task, rbx, rbp = 0 (the end of the
    // frame chain), and the return into vo28_fiber_start. After that return the stack is
    // 16-byte aligned, so the entry is called with the alignment the calling convention wants.
    auto top = reinterpret_cast<std::uintptr_t>(bottom + kStackSize) & ~std::uintptr_t{15};
    auto* frame = reinterpret_cast<std::uint64_t*>(top - 16 - 64);
    const std::uint32_t mxcsr = 0x1F80;
    const std::uint16_t fcw = 0x037F;
    std::memset(frame, 0, 64);
    std::memcpy(frame, &mxcsr, sizeof mxcsr);
    std::memcpy(reinterpret_cast<char*>(frame) + 4, &fcw, sizeof fcw);
    frame[3] = reinterpret_cast<std::uint64_t>(&Impl::entry);
    frame[4] = reinterpret_cast<std::uint64_t>(f);
    frame[7] = reinterpret_cast<std::uint64_t>(&vo28_fiber_start);
    f->self = frame;
#else
    ::getcontext(&f->self);
    f->self.uc_stack.ss_sp = bottom;
    f->self.uc_stack.ss_size = kStackSize;
    f->self.uc_link = nullptr;
    const auto addr = reinterpret_cast<std::uintptr_t>(f);
    ::makecontext(&f->self, reinterpret_cast<void (*)()>(&Impl::entry), 2, static_cast<unsigned>(addr >> 32),
                  static_cast<unsigned>(addr & 0xffffffffu));
#endif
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
  __sanitizer_start_switch_fiber(&fake, static_cast<char*>(f->stack.base) + guardSize(), kStackSize);
#endif
#ifdef VO28_FIBER_ASM
  vo28_fiber_switch(&f->caller, f->self);
#else
  ::swapcontext(&f->caller, &f->self);
#endif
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

std::int64_t Fiber::Kept() { return g_kept_count.load(); }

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
