#include "ui/mainwindow/shell/console_log.h"

#include <algorithm>

#include "core/format.h"

namespace vo28::ui::mainwindow {

namespace {

// The line without the names it quotes. Text in 「」 names a button, a page, a mode or a
// fall-back ("「自动打码失败 → 人工输入」兜底"); an error word there does not say that anything
// failed. A 「 that is never closed quotes nothing, so the rest of the line still counts.
std::string withoutQuotedNames(std::string_view line) {
  static constexpr std::string_view kOpen = "「", kClose = "」";
  std::string out;
  out.reserve(line.size());
  for (;;) {
    auto open = line.find(kOpen);
    if (open == std::string_view::npos) break;
    auto close = line.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    out.append(line.substr(0, open));
    line.remove_prefix(close + kClose.size());
  }
  out.append(line);
  return out;
}

}  // namespace

bool looksLikeErrorLog(std::string_view line) {
  auto l = ToLowerASCII(TrimSpace(withoutQuotedNames(line)));
  // "掉线" reports a lost connection even when the reason itself is quoted ("因「…」掉线").
  for (std::string_view w : {"失败", "错误", "失效", "掉线", " err=", " error"}) {
    if (l.find(w) != std::string::npos) return true;
  }
  return false;
}

bool namesASkippedOrLateBet(std::string_view line) {
  return line.find("跳过") != std::string_view::npos || line.find("晚于设定时机") != std::string_view::npos;
}

ConsoleQueue::ConsoleQueue(TimeSource& ts, std::function<void(std::string)> sink)
    : ts_(ts), st_(std::make_shared<State>()) {
  st_->sink = std::move(sink);
}

ConsoleQueue::~ConsoleQueue() {
  // Taking the lock waits for a flush in progress; a later one finds the queue closed.
  std::lock_guard lk(st_->mu);
  st_->closed = true;
  st_->sink = nullptr;
  st_->lines.clear();
}

void ConsoleQueue::SetSink(std::function<void(std::string)> sink) {
  std::lock_guard lk(st_->mu);
  st_->sink = std::move(sink);
}

void ConsoleQueue::Enqueue(std::string line, bool keep) {
  bool schedule = false;
  {
    std::lock_guard lk(st_->mu);
    if (st_->closed) return;
    st_->lines.push_back({std::move(line), keep});
    // Trimmed once it holds twice the cap, so a long burst costs one pass per kMaxLines lines.
    if (st_->lines.size() >= 2 * kMaxLines) trimLocked(*st_);
    if (!st_->scheduled) {
      st_->scheduled = true;
      schedule = true;
    }
  }
  if (schedule) ts_.Schedule(ts_.SteadyNow() + kFlushDelay, [st = st_] { flush(st); });
}

void ConsoleQueue::flush(const std::shared_ptr<State>& st) {
  // The sink runs under the lock so that the queue's owner cannot go away during the call; the
  // sink only hands the text on and never logs.
  std::lock_guard lk(st->mu);
  trimLocked(*st);
  std::vector<State::Line> taken;
  taken.swap(st->lines);
  st->scheduled = false;
  if (st->closed || taken.empty() || !st->sink) return;
  std::string text;
  for (auto& l : taken) {
    text += l.text;
    text += "\r\n";
  }
  st->sink(std::move(text));
}

void ConsoleQueue::trimLocked(State& st) {
  auto& lines = st.lines;
  if (lines.size() <= kMaxLines) return;
  const auto kept = static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.keep; }));
  std::size_t keepRoom = std::min(kept, kMaxLines);
  std::size_t plainRoom = kMaxLines - keepRoom;
  std::vector<bool> stays(lines.size(), false);
  for (std::size_t i = lines.size(); i-- > 0;) {
    auto& room = lines[i].keep ? keepRoom : plainRoom;
    if (room == 0) continue;
    --room;
    stays[i] = true;
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!stays[i]) continue;
    if (out != i) lines[out] = std::move(lines[i]);
    ++out;
  }
  lines.resize(out);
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
