#pragma once
// What the follow engine needs of the window: a log line and a refresh request of the follow
// report. The main window implements it; tests use a recording fake.

#include <string>

namespace vo28::follow {

class Host {
 public:
  virtual ~Host() = default;
  // One console (and file) log line; safe from any task.
  virtual void Log(const std::string& line) = 0;
  // New source or own orders were logged; the follow report refreshes when it is visible
  // (at most once a second). Safe from any task.
  virtual void ScheduleFollowReportRefresh() = 0;
};

}  // namespace vo28::follow
