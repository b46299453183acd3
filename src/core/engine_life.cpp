/*
 * Timers and guarded closures hold the shared State, not the engine, so they may run after it is
 * gone and check `alive` first.
 */
#include "core/engine_life.h"

namespace vo28 {

EngineLife::EngineLife(TimeSource& ts) : ts_(ts), s_(std::make_shared<State>()) {}

void EngineLife::end() {
  std::lock_guard lk(s_->mu);
  s_->alive = false;
}

void EngineLife::schedule(Nanos after, std::function<void()> fn) {
  auto id = ts_.Schedule(ts_.SteadyNow() + after, [s = s_, fn = std::move(fn)] {
    std::lock_guard lk(s->mu);
    // fn runs while mu is held, which is why end() waits for a running callback.
    if (s->alive) fn();
  });
  std::lock_guard lk(s_->timersMu);
  // Fired timers are only dropped here, so the list stays short.
  if (s_->timers.size() > 256) s_->timers.erase(s_->timers.begin(), s_->timers.begin() + 128);
  s_->timers.push_back(id);
}

std::function<void()> EngineLife::guard(std::function<void()> fn) const {
  return [s = s_, fn = std::move(fn)] {
    bool alive = false;
    {
      std::lock_guard lk(s->mu);
      alive = s->alive;
    }
    // Unlike schedule, fn runs after mu is released, so end() does not wait for it.
    if (alive) fn();
  };
}

void EngineLife::cancelTimers() {
  std::vector<std::uint64_t> timers;
  {
    std::lock_guard lk(s_->timersMu);
    timers.swap(s_->timers);
  }
  // Cancelled outside timersMu, so schedule is not held up.
  for (auto id : timers) ts_.Cancel(id);
}

}  // namespace vo28
