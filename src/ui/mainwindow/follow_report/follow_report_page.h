#pragma once
// The follow report page: per issue, the followed users' source orders beside the orders
// placed for them, and for the chosen issue the pairs key code by key code. The summary is
// kept from the rows added since the last refresh and read on a background task, like the
// detail queries; only the newest refresh reaches the tables. While the page is shown it
// refreshes every 3 s, and when new orders are logged at most once a second.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "follow/host.h"
#include "follow/report.h"

class QAbstractItemModel;
class QWidget;

namespace vo28::ui::mainwindow {

class mainView;

void buildFollowReportPage(mainView& v, QWidget* page);

class FollowReportPage {
 public:
  explicit FollowReportPage(mainView& v);
  ~FollowReportPage();

  void build(QWidget* page);  // UI thread, once
  // Any task: a reload of the upper table (and then the details of its current row).
  void refresh();
  // UI thread: the lower table for the current upper row.
  void loadDetails();
  // The page's loop; page switching starts and stops it.
  void startAuto();
  void stopAuto();
  bool autoRunning();
  // Any task: new orders were logged.
  void scheduleRefresh();
  void setVisible(bool shown) { visible_ = shown; }

  QAbstractItemModel* summaryModel();
  QAbstractItemModel* pairModel();
  std::string hint() const;
  int refreshes() const { return refreshes_.load(); }

 private:
  struct Models;
  mainView& v_;
  std::unique_ptr<Models> m_;
  follow::FollowSummaryStore store_;
  std::atomic<bool> visible_{false};
  std::atomic<int> filter_{0};  // combo index mirrored for background reads
  std::mutex queryMu_;
  std::uint64_t querySeq_ = 0;
  std::uint64_t detailSeq_ = 0;
  std::mutex autoMu_;
  std::shared_ptr<std::stop_source> autoStop_;
  std::optional<std::chrono::steady_clock::time_point> lastAuto_;
  std::atomic<int> refreshes_{0};
};

// The window's side of the follow engine: log lines and report refreshes.
class FollowHostAdapter : public follow::Host {
 public:
  explicit FollowHostAdapter(mainView& v) : v_(v) {}
  void Log(const std::string& line) override;
  void ScheduleFollowReportRefresh() override;

 private:
  mainView& v_;
};

}  // namespace vo28::ui::mainwindow
