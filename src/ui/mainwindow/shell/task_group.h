#pragma once
// Background tasks of the window: each gets a stop token; the shutdown asks them all to stop
// and waits for them, up to a bound, so nothing touches the database after it is closed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vo28::ui::mainwindow {

class TaskGroup {
 public:
  TaskGroup() : state_(std::make_shared<State>()) {}
  // False (and nothing runs) once the group is stopping.
  bool Go(std::function<void(std::stop_token)> fn) {
    {
      std::lock_guard lk(state_->mu);
      if (state_->source.stop_requested()) return false;
      ++state_->running;
    }
    auto st = state_;
    std::thread([st, fn = std::move(fn)] {
      fn(st->source.get_token());
      std::lock_guard lk(st->mu);
      if (--st->running == 0) st->cv.notify_all();
    }).detach();
    return true;
  }
  // Requests a stop of every task and waits for them; true when all ended in time.
  bool StopAndWait(std::chrono::milliseconds limit) {
    state_->source.request_stop();
    std::unique_lock lk(state_->mu);
    return state_->cv.wait_for(lk, limit, [&] { return state_->running == 0; });
  }
  int Running() {
    std::lock_guard lk(state_->mu);
    return state_->running;
  }
  std::stop_token Token() const { return state_->source.get_token(); }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int running = 0;
    std::stop_source source;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vo28::ui::mainwindow
