#pragma once
// Cancellation for background work: a Context carries a stop token, an optional deadline
// and the reason it ended. Children end with their parent. Deadlines fire through the
// Context's TimeSource, so they follow a virtual clock in tests.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/error.h"
#include "core/time_source.h"

namespace vo28 {

class Context {
 public:
  // The root context: never cancelled, no deadline, the system clocks.
  static Context Background();
  static Context Background(TimeSource& ts);

  std::stop_token token() const;
  bool Done() const;
  // No error while running; "context canceled" or "context deadline exceeded" once done.
  Error Err() const;
  std::optional<SteadyTime> Deadline() const;
  TimeSource& Time() const;

 private:
  struct State;
  friend std::pair<Context, std::function<void()>> WithCancel(const Context&);
  friend std::pair<Context, std::function<void()>> WithDeadline(const Context&, SteadyTime);
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

using CancelFunc = std::function<void()>;

// The errors a Context ends with (compare with Error::Is).
const Error& ContextCanceled();
const Error& ContextDeadlineExceeded();

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime when);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Nanos d);

// Sleeps for `d` on the Context's clock; false when the Context ended first.
bool SleepCtx(const Context& ctx, Nanos d);

}  // namespace vo28
