#pragma once
// The latest-draw sync of the bet runner: today's draw list from the member site through the
// account's own client, storing only new or changed draws. The site is asked only while the
// previous issue has no stored result, or when a minute has passed since the runner's last
// fetch; the outcome lines are throttled to one per minute per account. Runners of one site
// and lottery type that ask for the same previous issue at the same moment share one fetch
// and its parse (an answer is shared for a second); each stores the draws for its own account.
// Only a usable answer is shared: a fetch that failed (no answer, an unreadable one, no rows)
// is its own runner's, and every runner that waited for it asks through its own client. A
// runner waits for another's fetch no longer than its own request would take, and an account
// whose last fetch failed on the way (a dead proxy) never makes the fetch the others wait for.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "api/site_request.h"
#include "betting/runner_host.h"
#include "core/context.h"
#include "core/task_wait.h"
#include "core/time_source.h"
#include "model/account.h"
#include "repo/lottery_draw.h"

namespace vo28::db {
class DB;
}

namespace vo28::betting {

class DrawSync {
 public:
  DrawSync(db::DB* db, repo::LotteryDrawRepository* draws, RunnerHost& host, TimeSource& ts)
      : db_(db), draws_(draws), host_(host), ts_(ts) {}

  // One sync for a runner pass. `lastFetch` is the runner's own time of its last fetch
  // (nothing before the first); `prevIssue` the previous issue named by the current-issue
  // answer. Every outcome is logged. True when the previous issue's draw was found stored
  // (nothing was fetched), so the runner need not ask again within this issue.
  bool syncForPass(const Context& ctx, const api::Client& client, std::string_view base, std::string_view lotteryType,
                   const model::Account& acc, const api::RequestOptions& opts, std::string_view prevIssue,
                   std::optional<SteadyTime>& lastFetch);
  // The fetch and store itself (also used by the simulated-records sync).
  void syncLatestDrawsForBetting(const Context& ctx, const api::Client& client, std::string_view base,
                                 std::string_view lotteryType, const model::Account& acc,
                                 const api::RequestOptions& opts);
  // The draws that are new or whose open result changed against what is stored for the date.
  std::vector<repo::LotteryDraw> filterChangedDraws(const Context& ctx, std::int64_t id, std::string_view lotteryType,
                                                    std::string_view date, std::vector<repo::LotteryDraw> draws);
  // Whether the issue has a stored, non-blank result for the account.
  bool hasStoredResult(const Context& ctx, std::int64_t id, std::string_view lotteryType, std::string_view issue);

 private:
  // A fetched and parsed draw list.
  struct Fetched {
    std::string date;
    Error err;       // the request failed
    bool canceled = false;  // ... because the context of the fetch ended
    Error parseErr;  // the answer was unreadable
    std::string bodyHead;
    std::size_t rows = 0;
    std::string newest;
    std::vector<repo::LotteryDraw> draws;
  };
  // An answer with rows: the only outcome a fetch hands to other runners.
  static bool usable(const Fetched& f);
  struct Flight {
    bool done = false;
    SteadyTime finishedAt{};
    std::shared_ptr<const Fetched> result;  // set only for a usable answer
    TaskWaitList waiters;
  };
  std::shared_ptr<const Fetched> fetch(const Context& ctx, const api::Client& client, std::string_view base,
                                       std::string_view lotteryType, const api::RequestOptions& opts);
  // The fetch of the key, shared with the runners asking for it at the same moment.
  std::shared_ptr<const Fetched> fetchShared(const Context& ctx, const api::Client& client, std::int64_t accountID,
                                             std::string_view base, std::string_view lotteryType,
                                             std::string_view prevIssue, const api::RequestOptions& opts);
  // A fetch through the account's own client, shared with nobody; notes how its path fared.
  std::shared_ptr<const Fetched> fetchOwn(const Context& ctx, const api::Client& client, std::int64_t accountID,
                                          std::string_view base, std::string_view lotteryType,
                                          const api::RequestOptions& opts);
  // Under flightsMu_: what a fetch through the account's client said of its path and, when it
  // gave a usable answer, how long the site took.
  void notePathLocked(std::int64_t accountID, const std::string& site, const Fetched& f, Nanos took);
  // How long a runner waits for another's fetch of the site: what its own would take.
  Nanos joinPatienceLocked(const std::string& site, const api::Client& client) const;
  void store(const Context& ctx, std::string_view lotteryType, const model::Account& acc, const Fetched& f);
  void logThrottled(std::int64_t id, const std::string& text);
  db::DB* db_;
  repo::LotteryDrawRepository* draws_;
  RunnerHost& host_;
  TimeSource& ts_;
  std::mutex mu_;
  std::map<std::int64_t, SteadyTime> logAt_;
  std::mutex flightsMu_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;
  // Accounts whose last draw fetch failed before an answer came (under flightsMu_).
  std::set<std::int64_t> pathFailing_;
  // Per site base: how long its last usable draw answer took (under flightsMu_).
  std::map<std::string, Nanos> answerTime_;
};

}  // namespace vo28::betting
