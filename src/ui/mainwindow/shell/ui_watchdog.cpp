/*
 * Checks every 5 seconds that the window thread still runs posted work. Each cycle posts a marker
 * and arms a 15-second timer, and whichever runs first sets its flag and wakes the waiting task. A
 * stall is logged once, and a recovery is logged with its length when a later cycle is answered.
 * startUIWatchdog starts this at most once per view.
 */
#include "ui/mainwindow/shell/ui_watchdog.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/timers.h"
#include "ui/mainwindow/shell/main_view.h"

namespace vo28::ui::mainwindow {

namespace {

struct Cycle {
  std::mutex mu;
  std::condition_variable_any cv;
  bool answered = false;
  bool timedOut = false;
};

}  // namespace

void runUIWatchdog(TimeSource& ts, const std::function<void(std::function<void()>)>& post,
                   const std::function<void(const std::string&)>& log, std::stop_token st) {
  Ticker ticker(ts, std::chrono::seconds(5));
  bool stalled = false;
  while (ticker.Wait(st)) {
    // Shared ownership lets the posted closure or the timer run after this cycle has moved on
    // without touching freed state.
    auto c = std::make_shared<Cycle>();
    const SteadyTime start = ts.SteadyNow();
    post([c] {
      std::lock_guard lk(c->mu);
      c->answered = true;
      c->cv.notify_all();
    });
    auto timer = ts.Schedule(start + std::chrono::seconds(15), [c] {
      std::lock_guard lk(c->mu);
      c->timedOut = true;
      c->cv.notify_all();
    });
    bool answered;
    {
      std::unique_lock lk(c->mu);
      // The wait also ends on a stop request, so shutdown never sits out the 15 seconds.
      c->cv.wait(lk, st, [&] { return c->answered || c->timedOut; });
      if (st.stop_requested()) {
        ts.Cancel(timer);
        return;
      }
      answered = c->answered;
    }
    ts.Cancel(timer);
    if (!answered) {
      if (!stalled) log("UI 卡顿: 主线程 15 秒未响应（检查是否有未关闭的弹窗，或某个回调里做了网络/数据库操作）");
      stalled = true;
    } else {
      if (stalled) {
        double secs = std::chrono::duration<double>(ts.SteadyNow() - start).count();
        log(fmt::format("UI 恢复: 主线程重新响应（本次卡顿约 {:.1f} 秒）", secs));
      }
      stalled = false;
    }
  }
}

void mainView::startUIWatchdog() {
  if (!mw) return;
  if (watchdogStarted_.exchange(true)) return;
  goTask([this](std::stop_token st) {
    runUIWatchdog(ts, [this](std::function<void()> fn) { post(std::move(fn)); },
                  [this](const std::string& line) { logLine(line); }, st);
  });
}

}  // namespace vo28::ui::mainwindow
