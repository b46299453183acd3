#pragma once
// The lifetime guard of an engine: timer callbacks and closures posted to the UI thread reach
// the engine only while it lives, and its pending timers can be cancelled in one go.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/time_source.h"

namespace vo28 {

class EngineLife {
 public:
  explicit EngineLife(TimeSource& ts);
  // Ends the engine's life (waits for a timer callback that is running); later callbacks and
  // guarded closures do nothing. Called from the engine's destructor.
  void end();
  // Runs `fn` once `after` has passed on the clock, while the engine lives.
  void schedule(Nanos after, std::function<void()> fn);
  // `fn`, run only while the engine lives (for closures posted to another thread).
  std::function<void()> guard(std::function<void()> fn) const;
  // Cancels every timer of `schedule` that has not fired.
  void cancelTimers();

 private:
  struct State {
    // Held while a timer callback runs (they are short: a check and a post).
    std::mutex mu;
    bool alive = true;
    std::mutex timersMu;
    std::vector<std::uint64_t> timers;
  };
  TimeSource& ts_;
  std::shared_ptr<State> s_;
};

}  // namespace vo28
