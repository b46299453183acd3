#pragma once
// The watch over one account's open claims (sending, unknown, or found in part): each is
// looked up again, whether or not the account's runner runs, right after its issue is drawn
// (both lists, then 2 s, 10 s and every minute after) and otherwise once a minute, until it is
// settled placed or failed. It asks the account's own client with the account's session, and
// only when a claim is due: what it knows lives in memory and is read again only after a claim
// of its account may have opened, so a step with nothing due costs no database read and no
// request. A claim older than the site's lists reach is said once and no longer looked up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "betting/confirm_bet.h"
#include "betting/runner_host.h"
#include "betting/send_ledger.h"
#include "core/context.h"
#include "core/time_source.h"

namespace vo28::repo {
class AccountRepository;
}

namespace vo28::betting {

// Claims already said to be too old to look up: each is said once while the program runs.
class SaidOnce {
 public:
  // True the first time `key` is given.
  bool First(const std::string& key);

 private:
  std::mutex mu_;
  std::set<std::string> said_;
};

class ClaimWatch {
 public:
  // The waits after a look-up of a drawn issue's claim that left it open; the last repeats.
  static constexpr std::chrono::seconds kAfterDraw[] = {std::chrono::seconds(2), std::chrono::seconds(10),
                                                        std::chrono::seconds(60)};
  // The wait between look-ups of a claim whose issue is not known drawn.
  static constexpr std::chrono::seconds kUndrawn{60};
  // The wait before the current issue is asked again while a claim's issue closed and waits
  // for its draw, and after a question that went unanswered.
  static constexpr std::chrono::seconds kDrawAsk{2};
  static constexpr std::chrono::seconds kAskFailed{10};
  // The claims are read again at least this often, so one that grows older than the site's
  // lists reach while it is watched is said and no longer looked up.
  static constexpr std::chrono::minutes kReread{60};

  using OpenReader = std::function<Result<std::vector<SendLedger::OpenClaim>>(const Context&, std::int64_t)>;
  struct Env {
    SendLedger& Ledger;
    ConfirmBetStep& Confirm;
    TimeSource& Time;
    RunnerHost& Host;
    repo::AccountRepository* Accounts = nullptr;
    std::chrono::milliseconds ClientTimeout{75000};
    SaidOnce* TooOldSaid = nullptr;
    // Reads the account's open claims (the ledger's, when not set).
    OpenReader ReadOpen;
  };

  explicit ClaimWatch(std::int64_t accountID) : id_(accountID) {}

  // The next step reads the claims again and looks every one up at once, saying what it
  // finds (a start: the window's, a runner's).
  void LookAllNow() { lookAll_ = true; }
  // One step: nothing is ever sent here. False once the watch has nothing left to watch
  // (every claim settled, or the account gone); the owner ends it then unless a claim may
  // have opened since the last read (`ReadVersion`).
  bool Step(Env& env, const Context& ctx);
  // The account's opened version as of the last read of its claims.
  std::uint64_t ReadVersion() const { return version_; }
  std::int64_t AccountID() const { return id_; }

 private:
  struct Tracked {
    SendKey Key;
    SteadyTime NextAt{};
    bool Fresh = false;  // not looked up yet since a start asked for all
    bool LookedAfterDraw = false;
    int AfterDraw = 0;  // look-ups since the draw that left it open
    bool Settled = false;
  };
  bool refresh(Env& env, const Context& ctx);
  bool drawnBy(const Tracked& t) const;
  bool due(const Tracked& t, SteadyTime now) const;
  // Whether the current issue is to be asked now: a claim's issue may have been drawn since.
  bool drawAskDue(SteadyTime now) const;
  // The account, its client and its session; false without a session (the watch idles).
  bool site(Env& env, const Context& ctx, bool& gone);
  void askDrawn(Env& env, const Context& ctx);

  std::int64_t id_;
  bool read_ = false;
  SteadyTime readAt_{};
  bool lookAll_ = false;
  std::uint64_t version_ = 0;
  std::vector<Tracked> claims_;
  // The newest issue the site said is drawn ("" when unknown), and when to ask again.
  std::string lastDrawn_;
  std::optional<SteadyTime> askAt_;
  // The account's client and request options, rebuilt when the account's connection changed.
  std::optional<api::Client> client_;
  std::string clientKey_;
  model::Account acc_;
  std::string base_, lotteryType_;
  api::RequestOptions opts_;
};

}  // namespace vo28::betting
