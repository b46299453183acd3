/*
 * Batches console lines and throttles repeated log messages. Enqueue keeps the pending lines under
 * the lock and arms a single delayed flush through the time source. flush swaps the whole batch
 * out under the lock, clears the armed flag, and hands the lines to the sink outside the lock as
 * one text, each line ending in CRLF. RateLimiter remembers, per key, the last time it allowed
 * that key.
 */
#include "ui/mainwindow/console_log.h"

#include "core/format.h"

namespace vo28::ui::mainwindow {

bool looksLikeErrorLog(std::string_view line) {
  auto l = ToLowerASCII(TrimSpace(line));
  for (std::string_view w : {"失败", "错误", "失效", " err=", " error"}) {
    if (l.find(w) != std::string::npos) return true;
  }
  return false;
}

ConsoleQueue::ConsoleQueue(TimeSource& ts, std::function<void(std::string)> sink) : ts_(ts), sink_(std::move(sink)) {}

void ConsoleQueue::SetSink(std::function<void(std::string)> sink) {
  std::lock_guard lk(mu_);
  sink_ = std::move(sink);
}

void ConsoleQueue::Enqueue(std::string line) {
  bool schedule = false;
  {
    std::lock_guard lk(mu_);
    lines_.push_back(std::move(line));
    // A burst beyond kMaxLines drops the oldest pending lines, so only the newest kMaxLines reach
    // the sink.
    if (lines_.size() > kMaxLines) lines_.erase(lines_.begin(), lines_.end() - kMaxLines);
    if (!scheduled_) {
      scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) ts_.Schedule(ts_.SteadyNow() + kFlushDelay, [this] { flush(); });
}

void ConsoleQueue::flush() {
  std::vector<std::string> taken;
  std::function<void(std::string)> sink;
  {
    std::lock_guard lk(mu_);
    taken.swap(lines_);
    scheduled_ = false;
    sink = sink_;
  }
  // With no sink, the taken lines are discarded. Because scheduled_ is already cleared, the next
  // Enqueue arms a new flush.
  if (taken.empty() || !sink) return;
  std::string text;
  for (auto& l : taken) {
    text += l;
    text += "\r\n";
  }
  sink(std::move(text));
}

bool RateLimiter::Allow(const std::string& key, Nanos interval) {
  std::lock_guard lk(mu_);
  auto now = ts_.SteadyNow();
  auto it = last_.find(key);
  if (it != last_.end() && now - it->second < interval) return false;
  last_[key] = now;
  return true;
}

bool logLimited(const std::string& key, Nanos interval) {
  static RateLimiter limiter(SystemTime());
  return limiter.Allow(key, interval);
}

}  // namespace vo28::ui::mainwindow
