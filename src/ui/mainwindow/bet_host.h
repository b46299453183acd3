#pragma once
// The host the shared bet steps and the betting engine talk through; mainView owns one.
#include <cstdint>
#include <string>
#include <string_view>

#include "betting/host.h"
#include "betting/runner_host.h"

namespace vo28::ui::mainwindow {

class mainView;

class WindowBetHost : public betting::Host, public betting::RunnerHost {
 public:
  explicit WindowBetHost(mainView& v) : v_(v) {}

  // --- shared bet steps ---
  void logf(std::string_view line) override;
  void syncCurrentIssueOrdersOnce() override;
  void refreshAccountBetStats() override;
  void scheduleFollowReportRefresh() override;
  void markAccountSessionInvalid(const model::Account& account, std::string_view reason) override;

  // --- engine ---
  void Log(std::string line) override;
  void RequestReloadAccounts() override;
  void RequestCurrentIssueRefresh() override;
  void RefreshBetStats() override;
  void MarkSessionInvalid(const Context& ctx, std::string_view reason, const model::Account& acc) override;
  betting::TriggerMode BetTriggerMode() override;
  int BetBeforeCloseSeconds() override;
  void MarkRiskPaused(std::int64_t id) override;
  bool IsPausedByRiskOrSchedule(std::int64_t id) override;
  bool WindowReady() override;

 private:
  mainView& v_;
};

// Makes the view's bet steps and engine on its repositories (none without them).
void initWindowBetting(mainView& v);

}  // namespace vo28::ui::mainwindow
