#pragma once
// The draw back-fill of simulated records: a record settles only once the draw of its issue
// is stored. When the bet-records page loads an account, a pass (at most one per account at
// a time, at most once per 25 s) fetches the draw lists of the last seven Beijing days until
// every pending issue has its draw, fetches the latest draws as the bet runner does, settles
// the account's records and tells the window, which reloads the page if it still shows the
// account. Every failure is silent: the records stay pending for the next pass.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "api/site_request.h"
#include "core/context.h"
#include "core/time_source.h"
#include "records/host.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AccountRepository;
class LotteryDrawRepository;
}  // namespace vo28::repo

namespace vo28::records {

class SimRecords;

// The site base ("scheme://host[:port]") of a trimmed account URL; empty when it has no
// scheme or host.
std::string siteBaseOf(std::string_view url);
// The request options of the member-site reads of the records and report pages.
api::RequestOptions recordsRequestOptions(const model::Account& acc, std::string_view base, std::string_view referer);

class DrawBackfill {
 public:
  DrawBackfill(db::DB* db, repo::AccountRepository* accounts, repo::LotteryDrawRepository* draws, SimRecords* sim,
               ReportsHost& host, TimeSource& clock)
      : db_(db), accounts_(accounts), draws_(draws), sim_(sim), host_(host), clock_(clock) {}

  // From any task: starts a pass unless one runs for the account or the last began < 25 s ago.
  void scheduleSimRecordsBackgroundSync(std::int64_t accountId, std::string_view lotteryType);
  // The pass itself (the background task's body).
  void runPass(const Context& ctx, std::int64_t accountId, std::string_view lotteryType);

  void syncHistoryDrawsForUnsettledIssues(const Context& ctx, std::int64_t accountId, std::string_view lotteryType);
  bool hasDrawByIssueKey(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                         std::string_view key);
  void syncLatestDrawsForSimRecords(const Context& ctx, std::int64_t accountId, std::string_view lotteryType);

  static constexpr std::chrono::seconds kMinGap{25};

 private:
  std::set<std::string> drawnIssues(const Context& ctx, std::int64_t accountId, std::string_view lotteryType);

  db::DB* db_;
  repo::AccountRepository* accounts_;
  repo::LotteryDrawRepository* draws_;
  SimRecords* sim_;
  ReportsHost& host_;
  TimeSource& clock_;
  std::mutex mu_;  // simRecordSyncMu
  std::map<std::int64_t, SteadyTime> lastSync_;
  std::map<std::int64_t, bool> syncing_;
};

}  // namespace vo28::records
