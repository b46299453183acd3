#pragma once
// A runner's watch over its account's open claims (sending, unknown, or found in part): each
// is looked up again while the runner runs, at the passes right after its issue is drawn
// (both lists) and otherwise once a minute, until it is settled placed or failed. What the
// watch knows lives in memory and is read again only after a claim of its account may have opened,
// so a pass of an account without open claims costs no database read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "api/site_request.h"
#include "betting/confirm_bet.h"
#include "betting/send_ledger.h"
#include "core/context.h"
#include "core/time_source.h"
#include "model/account.h"

namespace vo28::db {
class DB;
}

namespace vo28::betting {

class ClaimWatch {
 public:
  // The waits after a look-up of a drawn issue's claim that left it open; the last repeats.
  static constexpr std::chrono::seconds kAfterDraw[] = {std::chrono::seconds(2), std::chrono::seconds(10),
                                                        std::chrono::seconds(60)};
  // The wait between look-ups of a claim whose issue is not known drawn.
  static constexpr std::chrono::seconds kUndrawn{60};
  // Look-ups in one pass at most; the rest wait for the next.
  static constexpr int kPerPass = 2;

  struct Env {
    db::DB* DB = nullptr;
    SendLedger& Ledger;
    ConfirmBetStep& Confirm;
    TimeSource& Time;
    RunnerHost& Host;
  };

  // Whether a claim is due now (memory only; a new read only after the records changed).
  bool Due(Env& env, const Context& ctx, std::int64_t accountID, std::string_view lastDrawnIssue);
  // Looks up the claims that are due: `lastDrawnIssue` is the newest issue the site says is
  // drawn ("" when unknown). Nothing is ever sent here.
  void Step(Env& env, const Context& ctx, const api::Client& client, std::string_view base,
            const model::Account& acc, const api::RequestOptions& opts, std::string_view lastDrawnIssue);

 private:
  struct Tracked {
    SendKey Key;
    SteadyTime NextAt{};
    bool LookedAfterDraw = false;
    int AfterDraw = 0;  // look-ups since the draw that left it open
    bool Settled = false;
  };
  bool refresh(Env& env, const Context& ctx, std::int64_t accountID);
  static bool drawnBy(const Tracked& t, std::string_view lastDrawnIssue);

  bool read_ = false;
  std::uint64_t version_ = 0;
  std::vector<Tracked> claims_;
};

}  // namespace vo28::betting
