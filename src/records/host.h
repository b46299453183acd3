#pragma once
// What the records engines need of the window. `Host`: the simulated records (the log and
// the refresh of the home current-issue tables). `ReportsHost`: the statistics, the
// simulated-to-real switch and the draw back-fill. Calls may come from any task; the window
// posts to its UI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/site_client.h"
#include "api/http_client.h"
#include "api/site_request.h"
#include "core/context.h"
#include "core/error.h"
#include "core/money.h"
#include "model/account.h"

namespace vo28::records {

class Host {
 public:
  virtual ~Host() = default;
  virtual void logf(std::string_view line) = 0;
  // Refresh of the home table of current-issue orders and of the bet statistics.
  virtual void requestCurrentIssueRefresh() = 0;
};

// One account-table row as the statistics copy it on the UI thread.
struct StatsAccount {
  std::int64_t ID = 0;
  std::string Username;
  std::string BetModeLabel;  // the label the table shows
  std::string LotteryType;   // code: JND282 or JND28WEB
};

// One row of the home statistics table; amounts in cents.
struct AccountBetStatsRow {
  std::string Username;
  std::string BetMode;
  Cents RealPL = 0, RealTurn = 0, SimPL = 0, SimTurn = 0, CurrentBet = 0, LastIssuePL = 0;
  bool operator==(const AccountBetStatsRow&) const = default;
};

// What the statistics, the simulated-to-real switch and the draw back-fill need of the
// window. Every call may come from a background task; UI work is posted by the window.
class ReportsHost {
 public:
  virtual ~ReportsHost() = default;
  virtual void logf(std::string_view line) = 0;
  // Runs fn on a background task that the window's shutdown stops and waits for; false when
  // no task could be started (the window is going away).
  virtual bool runBackground(std::function<void(const Context&)> fn) = 0;

  // Statistics: a copy of the account-table rows in table order, taken on the UI thread;
  // nothing when there is no window.
  virtual std::optional<std::vector<StatsAccount>> copyAccountRows(const Context& ctx) = 0;
  // Posts new rows to the table (an empty list empties it).
  virtual void publishStatsRows(std::vector<AccountBetStatsRow> rows) = 0;
  // Posts the one-time fill of the simulated-to-real controls.
  virtual void syncSimToRealControls() = 0;

  // Simulated-to-real switch.
  virtual bool windowExists() = 0;
  // A Yes/No question owned by the main window; blocks for the answer (true = Yes); nothing
  // without a window.
  virtual std::optional<bool> askYesNo(const Context& ctx, const std::string& title, const std::string& text) = 0;
  // An information box, posted; not waited for.
  virtual void infoBox(const std::string& title, const std::string& text) = 0;
  virtual void stopBetRunner(std::int64_t id) = 0;
  // The start of betting of the account page (running, baselines, runner).
  virtual Error startBetting(const model::Account& account) = 0;
  virtual void requestReloadAccounts() = 0;

  // Draw back-fill.
  virtual api::Client siteClient(const model::Account& account) {
    return accounts::siteClient(account);
  }
  // The bet runner's fetch of the current Beijing day's draws (new or changed ones stored).
  virtual void syncLatestDraws(const Context& ctx, const api::Client& client, std::string_view base,
                               std::string_view lotteryType, const model::Account& account,
                               const api::RequestOptions& opts) = 0;
  // A back-fill pass of the account ended: the bet-records page reloads when it still shows it.
  virtual void simRecordsSynced(std::int64_t accountId) = 0;
};

}  // namespace vo28::records
