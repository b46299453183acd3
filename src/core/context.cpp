/*
 * Each Context is a handle on a shared State. WithCancel links a child's State to its parent's
 * stop token, so a parent's stop ends every child. WithDeadline adds a TimeSource timer that ends
 * the State with reason 2. Done, Err and token only read the State.
 */
#include "core/context.h"

namespace vo28 {

struct Context::State {
  TimeSource* ts = nullptr;
  std::stop_source src;
  std::shared_ptr<State> parent;
  std::optional<SteadyTime> deadline;
  std::atomic<int> reason{0};  // 0 running, 1 canceled, 2 deadline exceeded
  std::uint64_t timer_id = 0;
  std::unique_ptr<std::stop_callback<std::function<void()>>> link;

  void end(int why) {
    int expected = 0;
    // The first end wins: a cancel after a deadline keeps reason 2, and only that first call
    // requests the stop that children listen for.
    if (reason.compare_exchange_strong(expected, why)) src.request_stop();
  }
};

const Error& ContextCanceled() {
  static const Error e = Error::New("context canceled");
  return e;
}

const Error& ContextDeadlineExceeded() {
  static const Error e = Error::New("context deadline exceeded");
  return e;
}

Context Context::Background() { return Background(SystemTime()); }

Context Context::Background(TimeSource& ts) {
  auto s = std::make_shared<State>();
  s->ts = &ts;
  return Context(std::move(s));
}

std::stop_token Context::token() const { return state_->src.get_token(); }

bool Context::Done() const { return state_->reason.load() != 0; }

Error Context::Err() const {
  switch (state_->reason.load()) {
    case 1: return ContextCanceled();
    case 2: return ContextDeadlineExceeded();
    default: return Error();
  }
}

std::optional<SteadyTime> Context::Deadline() const { return state_->deadline; }

TimeSource& Context::Time() const { return *state_->ts; }

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto s = std::make_shared<Context::State>();
  s->ts = parent.state_->ts;
  s->parent = parent.state_;
  s->deadline = parent.state_->deadline;
  // Weak pointers keep this callback, which the parent's stop state holds, from keeping the child
  // alive; the child already holds its parent through `parent`. If the parent has already stopped,
  // the callback runs at once here, so the child starts done.
  std::weak_ptr<Context::State> weak = s;
  std::weak_ptr<Context::State> weak_parent = parent.state_;
  s->link = std::make_unique<std::stop_callback<std::function<void()>>>(
      parent.state_->src.get_token(), std::function<void()>([weak, weak_parent] {
        auto p = weak_parent.lock();
        // The child takes the parent's reason, so a parent's deadline also reads as deadline
        // exceeded in the child.
        if (auto c = weak.lock()) c->end(p ? p->reason.load() : 1);
      }));
  auto cancel = [weak] {
    if (auto c = weak.lock()) {
      c->end(1);
      if (c->timer_id) c->ts->Cancel(c->timer_id);
    }
  };
  return {Context(s), cancel};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime when) {
  auto [ctx, cancel] = WithCancel(parent);
  auto& s = ctx.state_;
  // A deadline only tightens. With a parent deadline of 10 s and `when` at 20 s, the child keeps
  // 10 s, schedules no timer and ends through its parent's stop.
  if (!s->deadline || when < *s->deadline) {
    s->deadline = when;
    std::weak_ptr<Context::State> weak = s;
    if (s->ts->SteadyNow() >= when) {
      s->end(2);
    } else {
      s->timer_id = s->ts->Schedule(when, [weak] {
        if (auto c = weak.lock()) c->end(2);
      });
    }
  }
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Nanos d) {
  return WithDeadline(parent, parent.Time().SteadyNow() + d);
}

bool SleepCtx(const Context& ctx, Nanos d) {
  if (ctx.Done()) return false;
  // Checked again after waking, so a sleep cut short by the stop token reports false.
  return ctx.Time().SleepFor(d, ctx.token()) && !ctx.Done();
}

}  // namespace vo28
