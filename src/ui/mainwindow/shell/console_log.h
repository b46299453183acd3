#pragma once
// The console side of logf: the error-word test, the batched console queue and the per-key
// rate limit. Process-wide state; every function is safe from any task.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/time_source.h"

namespace vo28::ui::mainwindow {

bool looksLikeErrorLog(std::string_view line);

// A line that tells the operator a bet was not placed as asked: skipped, or sent later than its
// timing. With error lines, these are the last a burst drops from the console.
bool namesASkippedOrLateBet(std::string_view line);

// Lines the debug console keeps: the oldest go as new ones come, so a long run does not grow
// it without end (the file log keeps everything).
inline constexpr int kConsoleMaxLines = 5000;

// Lines wait here and reach the console in one batch 200 ms after the first line of the batch.
// A batch holds at most kMaxLines; a burst beyond that drops its oldest ordinary lines first,
// so that an error or a skipped or late bet is never only in the file log.
class ConsoleQueue {
 public:
  static constexpr std::size_t kMaxLines = 800;
  static constexpr std::chrono::milliseconds kFlushDelay{200};

  ConsoleQueue(TimeSource& ts, std::function<void(std::string)> sink);
  // A flush still scheduled (or running) when the queue goes away delivers nothing.
  ~ConsoleQueue();
  ConsoleQueue(const ConsoleQueue&) = delete;
  ConsoleQueue& operator=(const ConsoleQueue&) = delete;
  // `keep`: a line the burst drops last (an error, a skipped or late bet).
  void Enqueue(std::string line, bool keep = false);
  void SetSink(std::function<void(std::string)> sink);

 private:
  // Shared with the scheduled flush, which may fire on the timer thread after the queue is gone.
  struct State {
    std::mutex mu;
    struct Line {
      std::string text;
      bool keep;
    };
    std::vector<Line> lines;
    bool scheduled = false;
    bool closed = false;
    std::function<void(std::string)> sink;
  };
  static void flush(const std::shared_ptr<State>& st);
  // Down to kMaxLines: the newest kept lines (all of them when they fit), then the newest
  // ordinary lines in the room left, in their order.
  static void trimLocked(State& st);
  TimeSource& ts_;
  std::shared_ptr<State> st_;
};

class RateLimiter {
 public:
  explicit RateLimiter(TimeSource& ts) : ts_(ts) {}
  bool Allow(const std::string& key, Nanos interval);

 private:
  TimeSource& ts_;
  std::mutex mu_;
  std::unordered_map<std::string, SteadyTime> last_;
};

// The process-wide limiter.
bool logLimited(const std::string& key, Nanos interval);

}  // namespace vo28::ui::mainwindow
