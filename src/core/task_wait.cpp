#include "core/task_wait.h"

#include <algorithm>
#include <functional>
#include <stop_token>

namespace vo28 {

void TaskWaitList::Wait(std::unique_lock<std::mutex>& lk, const Context& ctx, TimeSource& ts,
                        std::optional<SteadyTime> until) {
  if (ctx.Done() || (until && ts.SteadyNow() >= *until)) return;
  auto self = std::make_shared<Waiter>();
  std::uint64_t timer = 0;
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  fiber::Await([&](fiber::Wake wake) {
    // Still under the owner's mutex: a Notify cannot come between the wake's hand-over and
    // the waiter being listed.
    self->wake = wake;
    waiters_.push_back(self);
    lk.unlock();
    if (until) timer = ts.Schedule(*until, [wake] { wake(); });
    onStop.emplace(ctx.token(), [wake] { wake(); });
  });
  onStop.reset();
  if (timer != 0) ts.Cancel(timer);
  lk.lock();
  std::erase(waiters_, self);
}

void TaskWaitList::NotifyAll() {
  auto all = std::move(waiters_);
  waiters_.clear();
  for (const auto& w : all) w->wake();
}

}  // namespace vo28
