#pragma once
// The account bet statistics of the home page: per account the real and simulated P/L and
// turnover inside the statistics window, the stake on the current issue and the P/L of the
// last issue. One background pass at a time, at least 1.2 s apart; a pass reads only the
// orders and records of the window (time index) and looks up the draws they need by issue
// (unique numeric draw index), never all stored draws. Every simulated account's simulated
// P/L goes to the simulated-to-real check.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/money.h"
#include "core/time_source.h"
#include "model/account.h"
#include "records/host.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AccountRepository;
class AppSettingRepository;
}  // namespace vo28::repo

namespace vo28::records {

class SimToReal;
class StatsWindow;

// JND28WEB when the upper-cased text contains it, else JND282 (blank included).
std::string normStatsLottery(std::string_view lotteryType);
// "%x" of the FNV-1a 64-bit hash of the rows (user name, mode and the six amounts).
std::string statsRowsSignature(const std::vector<AccountBetStatsRow>& rows);

struct SiteDayFigures {
  Cents Result = 0, Unsettled = 0, Limit = 0;
};
// The site's own day figures from the account's last quota answer: none when the answer has
// no "Result", is older than 24 h (a blank or unreadable query time does not age it), is not
// JSON or its "Result" is not a number.
std::optional<SiteDayFigures> siteDayProfitOf(std::int64_t nowUnix, const model::Account& acc);

class AccountBetStats {
 public:
  AccountBetStats(db::DB* db, repo::AccountRepository* accounts, repo::AppSettingRepository* settings,
                  SimToReal* switcher, ReportsHost& host, TimeSource& clock);
  ~AccountBetStats();

  // Any thread; returns at once. Starts a pass on a background task unless one is running or
  // the last one started less than 1.2 s ago (then the request is dropped).
  void refreshAccountBetStats();
  // One whole pass on the calling thread (what the background task runs).
  void runPass(const Context& ctx);
  // The rows of the accounts at that instant, with the logs and the simulated-to-real checks.
  std::vector<AccountBetStatsRow> computeRows(const Context& ctx, const std::vector<StatsAccount>& accounts,
                                              std::int64_t nowUnix);
  bool passInFlight();

  static constexpr std::chrono::milliseconds kMinGap{1200};

 private:
  struct Impl;
  db::DB* db_;
  repo::AccountRepository* accounts_;
  repo::AppSettingRepository* settings_;
  SimToReal* switcher_;
  ReportsHost& host_;
  TimeSource& clock_;
  std::unique_ptr<StatsWindow> window_;

  std::mutex refreshMu_;  // betStatsRefreshMu
  bool inFly_ = false;
  std::optional<SteadyTime> lastRefresh_, lastWindowLogAt_, lastControlsSyncAt_;
  std::string lastSig_;
  std::map<std::int64_t, SteadyTime> diffLogAt_;
  std::mutex diagMu_;  // lastPLDiagMu
  std::map<std::string, std::int64_t> lastPLDiagIssue_, lastPLDiagSimIssue_;
};

}  // namespace vo28::records
