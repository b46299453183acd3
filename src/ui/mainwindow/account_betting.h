#pragma once
// The window's side of the betting engine.
#include "betting/host.h"
#include "betting/pause.h"
#include "betting/runner_host.h"
#include "betting/trigger.h"
#include "records/host.h"
#include "ui/mainwindow/main_view.h"

namespace vo28::ui::mainwindow {

// The three hosts through which the bet steps, the runners and the simulated records reach
// the window. Every call may come from a background task; widget work is posted.
class BetHosts : public betting::Host, public betting::RunnerHost, public records::Host {
 public:
  explicit BetHosts(mainView& v) : v_(v) {}
  // betting::Host
  void logf(std::string_view line) override { v_.logLine(std::string(line)); }
  void syncCurrentIssueOrdersOnce() override { v_.syncCurrentIssueOrdersOnce(); }
  void refreshAccountBetStats() override {}
  void scheduleFollowReportRefresh() override {}
  void markAccountSessionInvalid(const model::Account& a, std::string_view reason) override {
    if (v_.accountsEngine) v_.accountsEngine->markAccountSessionInvalid(v_.ctx, std::string(reason), a);
  }
  // betting::RunnerHost
  void Log(std::string line) override { v_.logLine(line); }
  void RequestReloadAccounts() override { v_.requestReloadAccountsDebounced(); }
  void RequestCurrentIssueRefresh() override { v_.requestCurrentIssueRefresh(); }
  void RefreshBetStats() override {}
  void MarkSessionInvalid(const Context& ctx, std::string_view reason, const model::Account& a) override {
    if (v_.accountsEngine) v_.accountsEngine->markAccountSessionInvalid(ctx, std::string(reason), a);
  }
  betting::TriggerMode BetTriggerMode() override {
    auto* d = v_.Data();
    return betting::betTriggerMode(Context::Background(), d ? &d->AppSettings : nullptr);
  }
  int BetBeforeCloseSeconds() override { return v_.betBeforeCloseSecondsForAutoBet(Context::Background()); }
  void MarkRiskPaused(std::int64_t id) override { v_.pausedLists().markRiskPaused(id); }
  bool IsPausedByRiskOrSchedule(std::int64_t id) override { return v_.pausedLists().isListed(id); }
  bool WindowReady() override { return !v_.mw.isNull(); }
  // records::Host
  void requestCurrentIssueRefresh() override { v_.requestCurrentIssueRefresh(); }

 private:
  mainView& v_;
};

}  // namespace vo28::ui::mainwindow
