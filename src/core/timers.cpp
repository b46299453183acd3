/*
 * Runs periodic and delayed work on a TimeSource. Ticker keeps only its next due time.
 * OneShotTimer shares an Inner with each callback it schedules; every arm or Stop bumps the
 * generation under Inner's mutex, and a callback runs fn only if its generation still matches and
 * the timer is pending.
 */
#include "core/timers.h"

namespace vo28 {

Ticker::Ticker(TimeSource& ts, Nanos period) : ts_(ts), period_(period), next_(ts.SteadyNow() + period) {}

bool Ticker::Wait(std::stop_token st) {
  if (st.stop_requested()) return false;
  auto now = ts_.SteadyNow();
  if (now < next_) {
    if (!ts_.SleepUntil(next_, st)) return false;
    now = ts_.SteadyNow();
  }
  // Consume the pending tick; ticks missed meanwhile are dropped.
  auto behind = (now - next_) / period_;
  // Example: with period 10, next_ 100 and now 135, behind is 3, so next_ becomes 140, the first
  // slot after now.
  next_ += period_ * (behind + 1);
  return true;
}

void Ticker::Reset(Nanos period) {
  period_ = period;
  next_ = ts_.SteadyNow() + period;
}

OneShotTimer::OneShotTimer(TimeSource& ts, std::function<void()> fn) : ts_(ts), inner_(std::make_shared<Inner>()) {
  inner_->fn = std::move(fn);
}

OneShotTimer::~OneShotTimer() { Stop(); }

// The caller must hold inner_->mu.
void OneShotTimer::armLocked(Nanos after) {
  auto& in = *inner_;
  if (in.pending && in.id) ts_.Cancel(in.id);
  auto gen = ++in.generation;
  in.pending = true;
  std::weak_ptr<Inner> weak = inner_;
  // The callback holds only a weak pointer, so it does nothing once the timer is destroyed.
  in.id = ts_.Schedule(ts_.SteadyNow() + after, [weak, gen] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> fn;
    {
      std::lock_guard lk(self->mu);
      if (self->generation != gen || !self->pending) return;
      self->pending = false;
      fn = self->fn;
    }
    // fn runs outside the mutex, so it may call Start or Stop on this same timer.
    if (fn) fn();
  });
}

void OneShotTimer::Start(Nanos after) {
  std::lock_guard lk(inner_->mu);
  armLocked(after);
}

bool OneShotTimer::StartIfIdle(Nanos after) {
  std::lock_guard lk(inner_->mu);
  if (inner_->pending) return false;
  armLocked(after);
  return true;
}

bool OneShotTimer::Stop() {
  std::lock_guard lk(inner_->mu);
  bool was = inner_->pending;
  if (was && inner_->id) ts_.Cancel(inner_->id);
  inner_->pending = false;
  ++inner_->generation;
  return was;
}

bool OneShotTimer::Pending() const {
  std::lock_guard lk(inner_->mu);
  return inner_->pending;
}

}  // namespace vo28
