#pragma once
// What the bet runners need of the window and of the accounts engine. `mainView` implements
// it; tests use a fake. Every call may come from any runner task and must not block.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.h"
#include "model/account.h"

namespace vo28::betting {

// Trigger modes of the automatic bet ("window" is the default).
enum class TriggerMode { Window, Realtime, Delay };

class RunnerHost {
 public:
  virtual ~RunnerHost() = default;
  // One console line (also written to the file log).
  virtual void Log(std::string line) = 0;
  // The debounced account-table reload.
  virtual void RequestReloadAccounts() = 0;
  // Refresh of the home tables of the current and previous issue orders and the statistics.
  virtual void RequestCurrentIssueRefresh() = 0;
  // A background refresh of the account bet statistics (throttled by the window).
  virtual void RefreshBetStats() = 0;
  // The report of a lost session (accounts engine): marks the account, stops its runner
  // (without waiting when called from that runner's own task) and schedules a reconnect.
  virtual void MarkSessionInvalid(const Context& ctx, std::string_view reason, const model::Account& acc) = 0;
  // Values mirrored from the home page for background reads.
  virtual TriggerMode BetTriggerMode() = 0;
  virtual int BetBeforeCloseSeconds() = 0;  // 1 to 120
  // The paused-account lists of the schedules (risk pause and market hours).
  virtual void MarkRiskPaused(std::int64_t id) = 0;
  virtual bool IsPausedByRiskOrSchedule(std::int64_t id) = 0;
  // False until the main window exists (the watchdog does nothing before).
  virtual bool WindowReady() = 0;
  // A bet of the account missed its issue: the close came before it could be sent, or the site
  // refused it as closed. The window names it on the account's row (its console is hidden
  // outside debug mode, and a log file is not where an operator looks).
  virtual void BetMissed(std::int64_t id, std::string issue, std::string why) = 0;
  // The site took a bet of the account for `issue`: a miss of an earlier issue is over.
  virtual void BetTaken(std::int64_t id, std::string issue) = 0;
};

}  // namespace vo28::betting
