#pragma once
// What the simulated records need of the window: the log and the refresh of the home
// current-issue tables. Calls may come from any task; the window posts to its UI thread.

#include <string_view>

namespace vo28::records {

class Host {
 public:
  virtual ~Host() = default;
  virtual void logf(std::string_view line) = 0;
  // Refresh of the home table of current-issue orders and of the bet statistics.
  virtual void requestCurrentIssueRefresh() = 0;
};

}  // namespace vo28::records
