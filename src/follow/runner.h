#pragma once
// The placers of the two platform follow modes: `mv_bet` follows the switched-on users of the
// partner platform, `tg_bet` those of one TG bot. On every pass of the account's bet runner a
// placer fetches the users' current-issue bets, keeps those of the current issue that no
// earlier issue has taken up, logs them in the source-order log, aggregates them (followed or
// reversed, scaled by each user's ratio) into one target per key code and places only what
// the follow progress says is still missing, for real through the engine's confirm-bet step
// or as simulated records.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "betting/runner.h"
#include "betting/send_ledger.h"
#include "core/time_source.h"
#include "follow/aggregate.h"
#include "follow/steps_port.h"

namespace vo28::repo {
class AppSettingRepository;
class TGUserRepository;
class MVUserRepository;
}  // namespace vo28::repo
namespace vo28::records {
class SimRecords;
}
namespace vo28::follow {

class Host;

// The last platform answer logged per log slot (kind and account), so that an answer
// identical to the previous one of the same issue is logged without its body. Shared by every
// account's runner. Only the answer the next comparison needs is kept: one per slot, so the
// memory stays flat however many issues go by.
class ExternalBatchLog {
 public:
  // "<title> status=<n|nil> body=<compact body>", or "... （内容与上次相同，省略 body）" when
  // the slot's last answer was of the same issue and had the same body.
  std::string Line(std::string_view title, std::string_view slot, std::string_view issue, std::optional<int> status,
                   std::string_view body);
  std::size_t Size();

 private:
  struct Last {
    std::string issue, body;
  };
  std::mutex mu_;
  std::map<std::string, Last, std::less<>> last_;
};

struct FollowPlacerDeps {
  db::DB* DB = nullptr;
  repo::AppSettingRepository* Settings = nullptr;
  repo::TGUserRepository* TGUsers = nullptr;
  repo::MVUserRepository* MVUsers = nullptr;
  StepsPort* Steps = nullptr;
  betting::ConfirmBetStep* Confirm = nullptr;
  betting::DelayGate* Delay = nullptr;
  betting::PlacedSet* Placed = nullptr;
  betting::RunnerHost* Runner = nullptr;  // trigger mode and seconds before the close
  records::SimRecords* Sim = nullptr;
  Host* Log = nullptr;
  TimeSource* Time = nullptr;
  ExternalBatchLog* Batch = nullptr;
  // The client of the platform calls: the account's proxy only, never its browser cookie or
  // user agent. Defaults to that.
  std::function<api::Client(const model::Account&)> PlatformClient;
};

enum class FollowPlatform { TG, Partner };

class FollowPlacer : public betting::Placer {
 public:
  FollowPlacer(FollowPlatform platform, FollowPlacerDeps deps);
  Error PlaceOne(betting::PlaceCall& call) override;

  // One pass's target, aggregated by the caller, and the words of its log lines.
  struct Pass {
    std::string name;         // "岚峪" or "TG"
    std::string kind;         // "mv" or "tg": delay gate and top-up names
    std::string simLabel;     // bet-mode label of simulated records
    std::string failText;     // error text of a refused bet without a message
    std::string siteIssue;    // trimmed
    std::string shownIssue;   // the issue of the progress and placing lines
    std::string progressKey;
    std::string progressIssue;
    std::string delayLabel;
    std::string emptyTargetLine;
    std::string gtMissingLine;
    OddsMap odds;
    AmountMap target;
    std::string followMode;
    std::string sourceUsers;
    // Another placer's own words (the agent members'): when set, the head of the pass's lines,
    // the nothing-new line (codes placed), the simulated and the placed lines (item count,
    // items); a silent seed of the progress from stored orders.
    std::string header;
    std::function<std::string(std::size_t codes)> noDeltaLine;
    std::function<std::string(std::size_t n, const std::string& items)> simDoneLine, placedLine;
    bool quietSeed = false;
  };

  // Places what the issue's progress says is still missing of `p.target`: the delay gate, the
  // progress seeded from stored orders, the delta, the limits, the game type, then the
  // confirm-bet step (never sent twice) or the simulated records. Other follow placers (the
  // agent members') share it.
  Error placeTarget(betting::PlaceCall& call, Pass& p);

 private:
  Error placeMV(betting::PlaceCall& call);
  Error placeTG(betting::PlaceCall& call);
  void log(const std::string& line);

  FollowPlatform platform_;
  FollowPlacerDeps d_;
  betting::SendLedger sent_;  // what was sent for an issue (the confirm-bet step's records)
};


}  // namespace vo28::follow
