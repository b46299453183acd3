/*
 * A Host double whose overrides either record each request into containers guarded by mu_, read
 * back through getters that return copies, or run work. postUI feeds a queue drained in order by
 * one jthread, and goTask starts one std::thread per task, all sharing a single stop_source.
 * connectAccountRowByID looks up rows supplied through setRow and, when engine is set, calls back
 * into that engine. stopTasks ends the UI thread first, then stops and joins the tasks; the
 * destructor calls it as well.
 */
#pragma once
// A window stand-in for the accounts engine: records what the engine asks of the window, runs
// posted closures on its own "UI" thread and background tasks on threads it joins.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/engine.h"
#include "accounts/host.h"

namespace vo28::accounts::testing {

class FakeHost : public Host {
 public:
  struct Box {
    std::string title, text;
    MsgIcon icon;
  };
  using CaptchaFn = std::function<void(const std::string& image, const std::string& path,
                                       std::function<void(std::string)> answer)>;

  // ui_ is the last member declared, so it starts only after the mutex, condition variable and
  // queue it uses have been built.
  FakeHost() : ui_([this](std::stop_token st) { uiLoop(st); }) {}
  ~FakeHost() override { stopTasks(); }

  Engine* engine = nullptr;
  std::atomic<bool> window{true};
  std::atomic<bool> runnerAlive{false};
  CaptchaFn captcha;  // empty: answers "" at once

  // Requests a stop of every task and joins them; the "UI" thread ends too (the engine is
  // destroyed on the UI thread in the window, so nothing posted may run after this).
  void stopTasks() {
    // The joinable check lets the destructor call this again after an explicit call without
    // joining twice.
    if (ui_.joinable()) {
      ui_.request_stop();
      ui_.join();
    }
    // From here on goTask refuses new work and returns false.
    stop_.request_stop();
    std::vector<std::thread> ts;
    {
      std::lock_guard lk(mu_);
      // The threads are taken out under the lock and joined outside it, because a running task
      // that logs or calls goTask needs mu_ and would deadlock a join made while holding it.
      ts.swap(tasks_);
    }
    for (auto& t : ts) t.join();
  }

  // --- recorded ---
  std::vector<std::string> logs() {
    std::lock_guard lk(mu_);
    return logs_;
  }
  bool logged(const std::string& part) {
    for (const auto& l : logs()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Counts matching lines, not occurrences, so a line holding part twice adds one.
  int countLogs(const std::string& part) {
    int n = 0;
    for (const auto& l : logs()) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string status(std::int64_t id) {
    std::lock_guard lk(mu_);
    auto it = status_.find(id);
    return it == status_.end() ? std::string() : it->second;
  }
  std::vector<std::string> statusHistory(std::int64_t id) {
    std::lock_guard lk(mu_);
    // operator[] inserts an empty history for an unknown id, so the result is empty rather than an
    // error.
    return statusHistory_[id];
  }
  std::vector<Box> boxes() {
    std::lock_guard lk(mu_);
    return boxes_;
  }
  int reloads() {
    std::lock_guard lk(mu_);
    return reloads_;
  }
  std::vector<std::pair<std::string, api::CurrentInstall>> shown() {
    std::lock_guard lk(mu_);
    return shown_;
  }
  int cleared() {
    std::lock_guard lk(mu_);
    return cleared_;
  }
  int handedOff() {
    std::lock_guard lk(mu_);
    return handedOff_;
  }
  std::vector<std::int64_t> stoppedRunners() {
    std::lock_guard lk(mu_);
    return stopped_;
  }
  std::vector<std::int64_t> startedRunners() {
    std::lock_guard lk(mu_);
    return started_;
  }
  std::vector<std::int64_t> oddsSyncs() {
    std::lock_guard lk(mu_);
    return odds_;
  }
  std::vector<std::int64_t> rowConnects() {
    std::lock_guard lk(mu_);
    return rowConnects_;
  }
  void setRow(const AccountRow& r) {
    std::lock_guard lk(mu_);
    rows_[r.ID] = r;
  }
  void removeRow(std::int64_t id) {
    std::lock_guard lk(mu_);
    rows_.erase(id);
  }

  // --- Host ---
  bool windowExists() override { return window.load(); }
  void logLine(const std::string& line) override {
    std::lock_guard lk(mu_);
    logs_.push_back(line);
  }
  bool goTask(std::function<void(std::stop_token)> fn) override {
    std::lock_guard lk(mu_);
    if (stop_.stop_requested()) return false;
    // The stop check and the thread start happen under mu_, so a task either begins before
    // stopTasks swaps tasks_ out and gets joined, or is refused. Each task must watch its token,
    // or stopTasks waits for it.
    tasks_.emplace_back([fn = std::move(fn), tok = stop_.get_token()] { fn(tok); });
    return true;
  }
  void postUI(std::function<void()> fn) override {
    std::lock_guard lk(uiMu_);
    queue_.push_back(std::move(fn));
    uiCv_.notify_all();
  }
  void setAccountRowStatus(std::int64_t id, const std::string& text) override {
    std::lock_guard lk(mu_);
    status_[id] = text;
    statusHistory_[id].push_back(text);
  }
  void msgBoxOnUI(const std::string& title, const std::string& text, MsgIcon icon) override {
    std::lock_guard lk(mu_);
    boxes_.push_back({title, text, icon});
  }
  void messageBox(const std::string& title, const std::string& text, MsgIcon icon) override {
    // Recorded exactly as msgBoxOnUI records it, on the caller's thread.
    msgBoxOnUI(title, text, icon);
  }
  void requestReloadAccountsDebounced() override {
    std::lock_guard lk(mu_);
    ++reloads_;
  }
  std::optional<AccountRow> accountRowByID(std::int64_t id) override {
    std::lock_guard lk(mu_);
    auto it = rows_.find(id);
    if (it == rows_.end()) return std::nullopt;
    return it->second;
  }
  void connectAccountRowByID(std::int64_t id) override {
    // The row is copied out under the lock and the engine is called after the lock is released;
    // setAccountRowStatus takes mu_ itself, and startConnect may call back into this host.
    std::optional<AccountRow> row;
    {
      std::lock_guard lk(mu_);
      rowConnects_.push_back(id);
      if (auto it = rows_.find(id); it != rows_.end()) row = it->second;
    }
    if (row && engine) {
      setAccountRowStatus(id, "连接中…");
      engine->startConnect(*row, row->LotteryType, false);
    }
  }
  void showCurrentInstall(const std::string& lotteryType, const api::CurrentInstall& in) override {
    std::lock_guard lk(mu_);
    shown_.emplace_back(lotteryType, in);
  }
  void clearCurrentInstall() override {
    std::lock_guard lk(mu_);
    ++cleared_;
  }
  void drawsHandedOff() override {
    std::lock_guard lk(mu_);
    ++handedOff_;
  }
  void requestCaptchaDialog(const std::string& image, const std::string& path,
                            std::function<void(std::string)> answer) override {
    // The hook runs on the caller's thread; without one, answer runs synchronously before this
    // returns.
    if (captcha) {
      captcha(image, path, std::move(answer));
    } else {
      answer("");
    }
  }
  void stopBetRunner(std::int64_t id) override {
    std::lock_guard lk(mu_);
    stopped_.push_back(id);
  }
  // One flag answers for every id.
  bool betRunnerAlive(std::int64_t) override { return runnerAlive.load(); }
  void startBetRunner(std::int64_t id) override {
    std::lock_guard lk(mu_);
    started_.push_back(id);
  }
  void autoSyncAccountOdds(const Context&, std::int64_t id, const std::string&, const std::string&,
                           const std::string&) override {
    std::lock_guard lk(mu_);
    odds_.push_back(id);
  }

 private:
  void uiLoop(std::stop_token st) {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lk(uiMu_);
        // With the stop token, the wait returns true while closures remain queued even after a
        // stop is requested, so queued work drains; the loop ends only when a stop finds the queue
        // empty.
        if (!uiCv_.wait(lk, st, [this] { return !queue_.empty(); })) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Running fn outside uiMu_ lets a closure call postUI without deadlocking.
      fn();
    }
  }

  // Guards every recorded field, rows_ and tasks_, and pairs the stop check in goTask with the
  // swap in stopTasks.
  std::mutex mu_;
  std::vector<std::string> logs_;
  std::map<std::int64_t, std::string> status_;
  std::map<std::int64_t, std::vector<std::string>> statusHistory_;
  std::vector<Box> boxes_;
  int reloads_ = 0;
  std::vector<std::pair<std::string, api::CurrentInstall>> shown_;
  int cleared_ = 0;
  int handedOff_ = 0;
  std::vector<std::int64_t> stopped_, started_, odds_, rowConnects_;
  std::map<std::int64_t, AccountRow> rows_;
  std::stop_source stop_;
  std::vector<std::thread> tasks_;

  // Separate from mu_, so closures on the UI thread can record into the host while postUI is in
  // use.
  std::mutex uiMu_;
  std::condition_variable_any uiCv_;
  std::deque<std::function<void()>> queue_;
  std::jthread ui_;
};

}  // namespace vo28::accounts::testing
