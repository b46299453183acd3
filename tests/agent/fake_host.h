/*
 * Implements Host for tests by recording what the engine reports: log lines, statuses, boxes and
 * current-agent ids go into vectors under mu_, reloads into atomic counters, and the readers
 * return copies. postUI closures run one at a time, in posting order, on the ui_ thread. Each
 * goTask closure gets its own std::thread and the shared stop token. stopTasks, also run by the
 * destructor, ends the UI thread, then stops and joins every task.
 */
#pragma once
// A window stand-in for the agent engine: records log lines, status texts, boxes and reloads,
// runs posted closures on its own "UI" thread and background tasks on threads it joins.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/host.h"

namespace vo28::agent::testing {

class FakeHost : public Host {
 public:
  struct Box {
    std::string title, text;
  };
  struct Status {
    std::string text;
    std::optional<std::uint32_t> rgb;
  };

  // ui_ is declared last, so the thread starts only after the mutex, condition variable and queue
  // it uses are built.
  FakeHost() : ui_([this](std::stop_token st) { uiLoop(st); }) {}
  // Joining here matters: destroying a still-joinable std::thread left in tasks_ would end the
  // program.
  ~FakeHost() override { stopTasks(); }

  std::atomic<bool> window{true};

  // Once stop_ is requested, goTask returns false. postUI still queues, but with ui_ stopped
  // nothing runs it and drainUI times out.
  void stopTasks() {
    if (ui_.joinable()) {
      ui_.request_stop();
      ui_.join();
    }
    stop_.request_stop();
    for (;;) {
      std::vector<std::thread> ts;
      {
        std::lock_guard lk(mu_);
        // The threads are moved out under mu_ and joined outside it, since a finishing task may
        // log and would otherwise block on mu_; the loop ends only when a swap finds nothing.
        ts.swap(tasks_);
      }
      if (ts.empty()) break;
      for (auto& t : ts) t.join();
    }
  }

  std::vector<std::string> logs() {
    std::lock_guard lk(mu_);
    return logs_;
  }
  int countLogs(const std::string& part) {
    int n = 0;
    // Each line counts at most once, however often the part occurs in it.
    for (const auto& l : logs()) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  bool logged(const std::string& part) { return countLogs(part) > 0; }
  std::string dump() {
    std::string out;
    for (const auto& l : logs()) out += l + "\n";
    return out;
  }
  std::vector<Status> statuses() {
    std::lock_guard lk(mu_);
    return statuses_;
  }
  std::vector<Box> boxes() {
    std::lock_guard lk(mu_);
    return boxes_;
  }
  int accountReloads() { return accountReloads_.load(); }
  int memberReloads() { return memberReloads_.load(); }
  std::vector<std::int64_t> currentChanges() {
    std::lock_guard lk(mu_);
    return current_;
  }

  // Waits until every closure posted so far has run on the "UI" thread (they run in order).
  bool drainUI(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    // Shared so the flag outlives this call when it times out before the closure runs.
    auto done = std::make_shared<std::atomic<bool>>(false);
    postUI([done] { done->store(true); });
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done->load()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  bool windowExists() override { return window.load(); }
  void logLine(const std::string& line) override {
    std::lock_guard lk(mu_);
    logs_.push_back(line);
  }
  bool goTask(std::function<void(std::stop_token)> fn) override {
    std::lock_guard lk(mu_);
    if (stop_.stop_requested()) return false;
    // The thread starts at once; every task sees the same token, which stopTasks triggers.
    tasks_.emplace_back([fn = std::move(fn), tok = stop_.get_token()] { fn(tok); });
    return true;
  }
  void postUI(std::function<void()> fn) override {
    std::lock_guard lk(uiMu_);
    queue_.push_back(std::move(fn));
    uiCv_.notify_all();
  }
  void setAgentStatus(const std::string& text, std::optional<std::uint32_t> rgb) override {
    std::lock_guard lk(mu_);
    statuses_.push_back({text, rgb});
  }
  void messageBox(const std::string& title, const std::string& text, MsgIcon) override {
    std::lock_guard lk(mu_);
    boxes_.push_back({title, text});
  }
  void reloadAgentAccounts() override { ++accountReloads_; }
  void reloadAgentMembers() override { ++memberReloads_; }
  void currentAgentChanged(std::int64_t id) override {
    std::lock_guard lk(mu_);
    current_.push_back(id);
  }

 private:
  void uiLoop(std::stop_token st) {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lk(uiMu_);
        // Wakes on a new closure or a stop request. On stop, closures already queued still run
        // before the loop returns, and each runs outside uiMu_ so it may post more.
        uiCv_.wait(lk, st, [this] { return !queue_.empty(); });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  // Guards the recorded vectors, tasks_ and the stop check in goTask; uiMu_ below guards only
  // queue_.
  std::mutex mu_;
  std::vector<std::string> logs_;
  std::vector<Status> statuses_;
  std::vector<Box> boxes_;
  std::vector<std::int64_t> current_;
  std::atomic<int> accountReloads_{0}, memberReloads_{0};
  std::stop_source stop_;
  std::vector<std::thread> tasks_;
  std::mutex uiMu_;
  std::condition_variable_any uiCv_;
  std::deque<std::function<void()>> queue_;
  std::jthread ui_;
};

}  // namespace vo28::agent::testing
