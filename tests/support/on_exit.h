#pragma once
// Runs a function when the scope ends, however it ends (a failed ASSERT returns early). Tests
// that park threads on a VirtualTime use it to let them go before anything joins them: nothing
// advances the virtual clock once the test body has returned.

#include <functional>
#include <utility>

namespace vo28::testsupport {

class OnExit {
 public:
  explicit OnExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~OnExit() {
    if (fn_) fn_();
  }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  std::function<void()> fn_;
};

}  // namespace vo28::testsupport
