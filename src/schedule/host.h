#pragma once
// What the daily start/stop schedule and the market-hours schedule need of the window and of
// the betting engine. `mainView` implements it; tests use a fake. Calls marked "UI thread"
// are made only from a closure passed to PostUI.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/money.h"

namespace vo28::schedule {

// One row of the account table as last loaded into it.
struct AccountRowRef {
  std::int64_t ID = 0;
  std::string Username;
  std::string BetStatus;
};

class Host {
 public:
  virtual ~Host() = default;
  // One console line (also written to the file log).
  virtual void Log(std::string line) = 0;
  // The debounced account-table reload.
  virtual void RequestReloadAccounts() = 0;
  // Queues `fn` for the UI thread and returns at once; dropped once the window is gone.
  virtual void PostUI(std::function<void()> fn) = 0;
  // False until the main window exists.
  virtual bool WindowReady() = 0;

  // UI thread: the rows of the account table, in table order.
  virtual std::vector<AccountRowRef> AccountRows() = 0;
  // Any thread, returns at once: the operator's start of betting for these accounts as one
  // batch (may answer with message boxes). Their reads, checks and runner starts run off the
  // UI thread and their rows change in one model update, so hundreds of accounts started at
  // once never hold the window.
  virtual void StartAccountsBetting(std::vector<std::int64_t> ids) = 0;
  // Any thread but the UI thread; returns when done: the pause of these accounts with a reason
  // as one batch (each runner stopped, its baselines dropped, the account out of the paused
  // lists, its reason and status stored), their rows changed in one model update. Returns the
  // ids paused; an account whose status could not be written is left out.
  virtual std::vector<std::int64_t> PauseAccountsBetting(std::vector<AccountRowRef> rows, const std::string& reason) = 0;
  // UI thread: redraws the market-hours hint.
  virtual void UpdateCreditHint() = 0;

  // Any thread. Stops the account's bet runner (waits up to 3 s for it to end).
  virtual void StopBetRunner(std::int64_t id) = 0;
  virtual void StartBetRunner(std::int64_t id) = 0;
  // The start baselines of a resumed account: its quota (none while no quota was read yet)
  // and its current real profit (none when it could not be read); a missing one is taken by
  // the first check that reads it. The simulated-profit baseline keeps its last start's value.
  virtual void SetResumeBaselines(std::int64_t id, std::optional<Cents> quota, std::optional<Cents> realPL) = 0;
  virtual std::optional<Cents> CurrentRealProfit(const Context& ctx, std::int64_t id) = 0;
};

}  // namespace vo28::schedule
