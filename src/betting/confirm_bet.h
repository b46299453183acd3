#pragma once
// The one way a real bet reaches the member site. Before the request leaves, the send is
// claimed in the send records (account, lottery type, issue, plane) and marked in the placed
// set; the answer decides what the claim becomes. Only a definite outcome is a failure: the
// site refused, or the request provably never left. A lost answer (time-out, reset, an
// unreadable body, HTTP 5xx) is an unknown outcome that counts as placed: it is never sent
// again, and it is looked up in the site's list of unsettled bets.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "api/placebet.h"
#include "api/site_request.h"
#include "betting/placed_set.h"
#include "betting/runner_host.h"
#include "betting/send_ledger.h"
#include "core/context.h"
#include "core/task_wait.h"
#include "model/account.h"

namespace vo28::betting {

// Lets sends in flight finish at shutdown and refuses new ones once it has begun.
class SendGate {
 public:
  // False once closed; otherwise the caller holds a slot until Leave.
  bool Enter();
  void Leave();
  // Refuses new entries; waits (real time, at most `limit`) until no slot is held.
  bool CloseAndWait(std::chrono::milliseconds limit);
  bool Closed();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  int active_ = 0;
};

enum class SendOutcome {
  Placed,       // the site answered with a success
  Refused,      // the site answered with a refusal (or a second odds change)
  NotSent,      // the request provably never left; nothing to undo
  Unknown,      // the answer was lost: counts as placed, never resent
  SessionLost,  // the site showed its login (the session is reported)
  AlreadySent,  // an earlier claim of this plane exists: nothing was sent
};
std::string_view SendOutcomeName(SendOutcome o);
// True for the outcomes after which the plane must count as placed.
inline bool CountsAsPlaced(SendOutcome o) {
  return o == SendOutcome::Placed || o == SendOutcome::Unknown || o == SendOutcome::AlreadySent;
}

struct ConfirmBetInput {
  model::Account Account;
  api::ConfirmBetRequest Request;  // BetData odds are replaced by the accepted ones
  api::RequestOptions Options;
  std::string Issue;  // the issue of the order
  std::string Plane;  // "main", "single13" or "" for a whole issue
  std::string Part;   // names a follow top-up; "" otherwise
  // The issue's close, reckoned from when the current-issue question left. The form names no
  // issue: the site books an order into whichever issue is open when it arrives. So nothing
  // leaves later than `kLeaveMargin` before it, the resend after changed odds included, checked
  // before the claim and again right before the request goes out on the wire.
  std::optional<SteadyTime> CloseAt;
  // The end of the send window the bet was meant for (window mode): a request that leaves
  // later still goes, and the console says how late it was.
  std::optional<SteadyTime> SendBy;
  // What a placed outcome writes (order-log rows of the items with the accepted odds, settings
  // the bet moves), kept with the claim and written in the transaction that makes it placed,
  // by the answer or by a look-up that finds the bet later. Without it only the claim is
  // settled and the caller records the bet itself.
  std::optional<PlacedRecord> Record;
};

// The way to the site: a confirm-bet leaves at least this long before the close or not at all.
inline constexpr std::chrono::seconds kLeaveMargin{1};

// The seconds to close of a current-issue answer (its CloseTimeStamp) as the bet roads use
// them. No issue stays open for a day, so a countdown beyond one is no close time and the
// issue reads as closed; a close time that far off would not even fit a time point.
inline constexpr std::int64_t kMaxCountdownSeconds = 24 * 60 * 60;
inline std::int64_t UsableCountdown(std::int64_t seconds) {
  return seconds > kMaxCountdownSeconds || seconds < -kMaxCountdownSeconds ? 0 : seconds;
}

struct ConfirmBetOutput {
  api::ConfirmBetResult Result;
  std::optional<api::Response> Response;
  std::string Body;
  Error Err;  // set for every outcome but Placed and Refused
  SendOutcome Outcome = SendOutcome::NotSent;
  // Not sent because it could no longer leave before the close (less `kLeaveMargin`): a missed
  // issue, as a refusal of the site's for a closed issue is.
  bool MissedClose = false;
  // Placed with a record: the error of its transaction (then the claim stays open with its
  // items, and a look-up records the bet later; it is never sent again).
  Error RecordErr;
};

// The error a placer returns when the bet was not placed: for a refusal the site's message,
// else "HTTP <status>", else `fallback`; otherwise the step's own error.
Error SendFailureError(const ConfirmBetOutput& out, std::string_view fallback);

// Whether a refusal's message says the issue is closed (「已经关盘」, 「已封盘」).
bool RefusedAsClosed(std::string_view message);

// Records on the caller's transaction what the answer or a look-up learnt of an open claim;
// false when the claim was settled or looked up by another path meanwhile.
using ClaimRecorder = std::function<Result<bool>(db::Tx&)>;
// Writes the items that the site holds into the order log, with the columns and settings of
// the claim's stored record, in the transaction in which `record` writes what the answer or
// the look-up learnt of the claim `key`; writes nothing (false) when `record` answers false.
using FoundOrderWriter =
    std::function<Result<bool>(const Context&, const model::Account&, std::string_view lotteryType,
                               std::string_view issue, const SendKey& key, const ClaimRecorder& record,
                               const std::vector<api::ConfirmBetItem>&)>;

class ConfirmBetStep {
 public:
  ConfirmBetStep(RunnerHost& host, SendLedger& ledger, PlacedSet& placed, SendGate& gate, TimeSource& ts)
      : host_(host), ledger_(ledger), placed_(placed), gate_(gate), ts_(ts) {}

  void SetFoundOrderWriter(FoundOrderWriter w) { foundWriter_ = std::move(w); }
  // Called with the account's id whenever a send leaves its claim open (a lost answer, an
  // order-log write that failed after the site took the bet): the claim is to be watched.
  void SetClaimLeftOpen(std::function<void(std::int64_t accountID)> f) { leftOpen_ = std::move(f); }

  // `ctx` is the caller's: it is looked at before the claim only. The request itself runs to
  // its own time-out, so that a stop or a shutdown never cuts a bet off mid-answer.
  ConfirmBetOutput confirmBetLogged(const Context& ctx, const api::Client& client, std::string_view base,
                                    std::string_view prefix, ConfirmBetInput& in);

  // A fresh bet number: the wall time in nanoseconds since 1970.
  std::string NewBetNum();

  // The confirm-bets that left on the wire, by the moment each was let go there, and how many
  // of them left later than their close less `kLeaveMargin` (none while the check at the wire
  // holds): a bet the site booked into another issue although it left in time was read late.
  struct SendStamps {
    std::uint64_t left = 0, late = 0;
  };
  SendStamps Stamps() const;

  // Looks up each of the account's claims left sending or unknown (a crash, a lost answer)
  // that the site's lists still reach (`SendLedger::kListsReach`) in the site's unsettled list, and once its issue is drawn (at or
  // before `lastDrawnIssue`, or its draw stored) in the settled list too, every page of each.
  // The items found go to the order log (never those of a manual bet) and the rest stay open;
  // once the issue is drawn and both lists were read whole the claim is settled: placed when
  // anything of it was found, else failed, for good. Nothing is ever sent here. Claims of
  // sends still in flight are left to them.
  void ReconcileOpenClaims(const Context& ctx, const api::Client& client, std::string_view base,
                           const model::Account& acc, const api::RequestOptions& opts,
                           std::string_view lastDrawnIssue);

  // What a look-up of one open claim left behind.
  struct ClaimCheck {
    bool settled = false;   // placed or failed now (by this look-up or another path)
    bool inFlight = false;  // not looked up: its send still waits for its answer here
    bool drawn = false;     // its issue was known drawn, so both lists were asked for
  };
  // One open claim looked up as `ReconcileOpenClaims` does it, saying what it found.
  ClaimCheck LookUpOnce(const Context& ctx, const api::Client& client, std::string_view base,
                        const model::Account& acc, const api::RequestOptions& opts, const SendKey& key,
                        std::string_view lastDrawnIssue);
  // A watched claim looked up again; it says only what changed: items found and logged, and
  // the settlement, once.
  ClaimCheck LookUpAgain(const Context& ctx, const api::Client& client, std::string_view base,
                         const model::Account& acc, const api::RequestOptions& opts, const SendKey& key,
                         std::string_view lastDrawnIssue);
  // Look-ups of the account's claims waiting for its turn (tests wait on it).
  int LookUpsWaiting(std::int64_t accountID);

 private:
  struct LookUp {
    enum class Outcome {
      Unread,   // the unsettled list could not be read (`cause`)
      Gone,     // the claim is no longer open: another path settled it
      Open,     // still open; `foundNow` items were logged now
      Placed,   // settled as placed
      Failed,   // settled as failed: in neither list after the draw
      WriteFailed,  // what was found could not be recorded (`cause`)
    };
    Outcome outcome = Outcome::Unread;
    bool whole = false;  // both lists read to their last page
    std::string cause;   // why a list was not read (whole)
    int foundNow = 0, foundAll = 0, total = 0;
    bool itemless = false;
    bool manual = false;
  };
  // Reads the lists of the claim's issue, sets aside the bets that other claims account for,
  // matches what is left and records the outcome (order rows in the same transaction).
  LookUp lookUpClaim(const Context& ctx, const api::Client& client, std::string_view base,
                     const api::RequestOptions& opts, const model::Account& acc, std::string_view rowsLotteryType,
                     const SendKey& key, bool drawn);
  // One open claim looked up (`again`: by the runner's repeated look-up) and what it found said.
  ClaimCheck reconcileClaim(const Context& ctx, const api::Client& client, std::string_view base,
                            const model::Account& acc, const api::RequestOptions& opts, const SendKey& key,
                            std::string_view lastDrawnIssue, bool again);
  void sayLookedUp(const std::string& where, const LookUp& look, bool drawn);
  void sayLookedUpAgain(const std::string& where, const LookUp& look);
  Result<bool> recordFound(const Context& ctx, const model::Account& acc, std::string_view lotteryType,
                           std::string_view issue, const SendKey& key, const ClaimRecorder& record,
                           const std::vector<api::ConfirmBetItem>& found);
  bool inFlight(const SendKey& k);
  // Nothing left because the close had come: said, and named to the window as a miss.
  void missedClose(std::string_view prefix, const ConfirmBetInput& in, ConfirmBetOutput& out);
  // Counts the send stamp `limit` holds, if any, and clears it for a resend.
  void countStamp(const std::optional<api::SendLimit>& limit);
  void resolveUnknown(const api::Client& client, std::string_view base, std::string_view prefix,
                      const ConfirmBetInput& in, const SendKey& key, std::string_view why);
  RunnerHost& host_;
  SendLedger& ledger_;
  PlacedSet& placed_;
  SendGate& gate_;
  TimeSource& ts_;
  FoundOrderWriter foundWriter_;
  std::function<void(std::int64_t)> leftOpen_;
  std::atomic<std::int64_t> lastBetNum_{0};
  std::atomic<std::uint64_t> stampsLeft_{0}, stampsLate_{0};
  std::mutex flightMu_;
  std::multiset<std::string> inFlight_;  // claims whose send is under way in this program
  // One look-up of an account's open claims at a time (each sets aside the bets the account's
  // other claims account for); other accounts' look-ups go on meanwhile, so one account's
  // dead proxy holds only its own. A look-up waiting for its account's turn holds no worker.
  struct LookUpTurn {
    bool busy = false;
    TaskWaitList waiters;
  };
  // False when `ctx` ended before the account's turn came.
  bool takeLookUpTurn(const Context& ctx, std::int64_t accountID);
  void endLookUpTurn(std::int64_t accountID);
  std::mutex lookUpMu_;
  std::map<std::int64_t, std::shared_ptr<LookUpTurn>> lookUps_;
};

// Copies the odds the site accepted (its betList, position by position) into the items when
// the list has one entry per item; blank and equal texts are skipped. The number replaced.
int applyAcceptedOdds(std::vector<api::ConfirmBetItem>& items, std::string_view body);

}  // namespace vo28::betting
