#pragma once
// A migrated database for the follow tests, with a host that records its log lines.

#include <mutex>
#include <string>
#include <vector>

#include "follow/host.h"
#include "repo/repo_testing.h"

namespace vo28::follow::testing {

class RecordingHost : public Host {
 public:
  void Log(const std::string& line) override {
    std::lock_guard lk(mu_);
    lines_.push_back(line);
  }
  void ScheduleFollowReportRefresh() override {
    std::lock_guard lk(mu_);
    ++refreshes_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }
  int refreshes() {
    std::lock_guard lk(mu_);
    return refreshes_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  int refreshes_ = 0;
};

}  // namespace vo28::follow::testing
