#pragma once
// Background tasks of the window: each gets a stop token; the shutdown asks them all to stop
// and waits for them, up to a bound, so nothing touches the database after it is closed.
//
// Every task starts at once on a thread of its own (some run all day, some block on a lock),
// but a thread whose task ended stays a while for the next one: the home tables refresh in a
// task after every bet and every draw, and a new thread for each mapped and unmapped a stack
// many times a minute, under the lock the window thread's own allocations wait for.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vo28::ui::mainwindow {

class TaskGroup {
 public:
  static constexpr std::chrono::milliseconds kKeepIdle{std::chrono::seconds(60)};

  explicit TaskGroup(std::chrono::milliseconds keepIdle = kKeepIdle) : state_(std::make_shared<State>()) {
    state_->keepIdle = keepIdle;
  }
  // Idle threads end now; tasks still running go on (the owner stops them first).
  ~TaskGroup() {
    {
      std::lock_guard lk(state_->mu);
      state_->closing = true;
    }
    state_->work.notify_all();
  }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // False (and nothing runs) once the group is stopping.
  bool Go(std::function<void(std::stop_token)> fn) {
    std::unique_lock lk(state_->mu);
    if (state_->source.stop_requested()) return false;
    ++state_->running;
    if (state_->idle > state_->queued.size()) {
      state_->queued.push_back(std::move(fn));
      lk.unlock();
      state_->work.notify_one();
      return true;
    }
    ++state_->threads;
    lk.unlock();
    std::thread(&TaskGroup::work, state_, std::move(fn)).detach();
    return true;
  }
  // Requests a stop of every task and waits for them; true when all ended in time.
  bool StopAndWait(std::chrono::milliseconds limit) {
    state_->source.request_stop();
    state_->work.notify_all();
    std::unique_lock lk(state_->mu);
    return state_->ended.wait_for(lk, limit, [&] { return state_->running == 0; });
  }
  int Running() {
    std::lock_guard lk(state_->mu);
    return state_->running;
  }
  // Threads alive, running a task or waiting for the next.
  int Threads() {
    std::lock_guard lk(state_->mu);
    return state_->threads;
  }
  std::stop_token Token() const { return state_->source.get_token(); }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable ended;
    std::condition_variable work;
    int running = 0;
    int threads = 0;
    std::size_t idle = 0;
    bool closing = false;
    std::deque<std::function<void(std::stop_token)>> queued;
    std::chrono::milliseconds keepIdle{};
    std::stop_source source;
  };

  static void work(std::shared_ptr<State> st, std::function<void(std::stop_token)> fn) {
    for (;;) {
      fn(st->source.get_token());
      fn = nullptr;  // what the task captured goes before the thread waits
      std::unique_lock lk(st->mu);
      // Counted idle in the same step that ends the task, so a Go that sees the task ended
      // finds this thread waiting.
      if (--st->running == 0) st->ended.notify_all();
      ++st->idle;
      const bool more = st->work.wait_for(lk, st->keepIdle, [&] {
        return !st->queued.empty() || st->closing || st->source.stop_requested();
      });
      --st->idle;
      if (!more || st->queued.empty()) {
        --st->threads;
        return;
      }
      fn = std::move(st->queued.front());
      st->queued.pop_front();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace vo28::ui::mainwindow
