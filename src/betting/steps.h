#pragma once
// The shared bet steps that every placer uses: the order log and the draw loaders, the
// per-issue limit and amount fitting, the site's game type `gt` and the local odds store.
// One BetSteps lives as long as the window state; its only state is the game-type cache.
// Every method may be called from any background task.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/placebet.h"
#include "api/site_request.h"
#include "betting/host.h"
#include "betting/rules.h"
#include "betting/send_ledger.h"
#include "core/context.h"
#include "core/error.h"
#include "core/money.h"
#include "core/time_source.h"
#include "model/account.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AccountRepository;
class AppSettingRepository;
}  // namespace vo28::repo

namespace vo28::betting {

// ---- Pure helpers ----

// "跟投", "反投", "跟投+反投" for follow, reverse and mixed (trimmed, any case); else "".
std::string followModeLabel(std::string_view followMode);

// The sum of the item amounts that read as numbers above 0.
Cents sumBetItems(const std::vector<api::ConfirmBetItem>& items);

// The smallest amount a plan allows for an upper-cased key code.
using FloorFn = std::function<Cents(const std::string& keyCode)>;

// Where a per-issue limit comes from.
inline constexpr std::string_view kLimitSourceQuota = "quota";
inline constexpr std::string_view kLimitSourceCap = "bet_max_total_per_issue";

struct BetLimit {
  std::string source;  // "", "quota" or "bet_max_total_per_issue"
  Cents limit = 0;     // 0: no limit
};

// The lower of the configured cap (a cap of 0 or less is none) and the quota (0 or less is
// none); the cap wins a tie.
BetLimit betAmountLimitOf(std::optional<Cents> cap, std::optional<Cents> quota);

struct LimitCheck {
  bool ok = true;
  std::string message;  // the refusal, when not ok
};
// The check itself, for a known limit (a simulated account always passes).
LimitCheck checkBetTotalAgainst(Cents total, bool simulated, const BetLimit& limit);

struct FitItemsResult {
  std::vector<api::ConfirmBetItem> items;
  std::string message;  // empty when nothing was scaled
  bool skip = false;    // the issue must be skipped
};
// Item fitting for a known limit and scaling switch (real accounts; see BetSteps).
FitItemsResult fitBetItemsTo(const std::vector<api::ConfirmBetItem>& items, const FloorFn& floor, const BetLimit& limit,
                             bool scaleEnabled);

struct FitMapResult {
  std::map<std::string, Cents> amounts;
  std::string message;  // empty when nothing was scaled
};
FitMapResult fitBetAmountMapTo(const std::map<std::string, Cents>& amounts, const BetLimit& limit, bool scaleEnabled);

// ---- Game type ----

// The site base as a cache and storage key part: lower-cased, without "https://" or
// "http://" and one trailing "/".
std::string betGTHost(std::string_view base);
// "host|id|TYPE|PAN" ("id|TYPE|PAN" without a host).
std::string betGTCacheKey(std::string_view host, std::int64_t accountId, std::string_view lotteryType,
                          std::string_view pan);
// "bet_gt:id:host|TYPE|PAN"; empty without a host (then nothing is stored).
std::string betGTSettingKey(std::string_view host, std::int64_t accountId, std::string_view lotteryType,
                            std::string_view pan);

// ---- Local odds ----

inline constexpr std::string_view kPlaneMain = "main";
inline constexpr std::string_view kPlaneSingle13 = "single13";
inline constexpr std::string_view kSingle13SettingCode = "QH13,QHLM,LHH";

// "odds_settings:id:TYPE:plane:PAN" with the defaults JND282, main and A.
std::string oddsSettingStorageKey(std::int64_t accountId, std::string_view lotteryType, std::string_view plane,
                                  std::string_view pan);

using OddsMap = std::map<std::string, api::PlaceBetOddsRow>;

// The stored JSON of a plane's odds ({"odds":{...},"names":{...}}), names only where they
// differ from the standard names.
std::string persistedOddsJSON(const OddsMap& odds);
// The map of a stored value; nothing for invalid JSON.
std::optional<OddsMap> parsePersistedOdds(std::string_view json);

// ---- The steps ----

class BetSteps {
 public:
  // `db`, `accounts` and `settings` may be absent (then the steps do what the window does
  // without a database).
  BetSteps(db::DB* db, repo::AccountRepository* accounts, repo::AppSettingRepository* settings, Host& host,
           TimeSource& clock);

  // Order log: one ai_auto_bet_orders row per item with a key code, in one transaction; then
  // the refresh requests. Items without a key code are skipped.
  Error saveAIAutoBetOrdersMeta(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                                std::string_view issue, std::string_view betEnv, std::string_view followMode,
                                std::string_view sourceUser, const std::vector<api::ConfirmBetItem>& items);
  // The refresh requests that follow order-log rows written in another module's transaction
  // (simulated bets recorded with their records).
  void ordersWritten();
  // The items the site holds (its answer took them, or a look-up found them after a lost
  // answer): written to the order log in the transaction in which `record` writes what the
  // answer or the look-up learnt of the claim `key`, with the columns and settings of the
  // claim's record (without one: a real bet of an own plan of `lotteryType`), so that each
  // item is logged exactly once whoever settles it. False (nothing written) when `record`
  // answers false (the claim was settled or looked up meanwhile).
  Result<bool> saveFoundOrders(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                               std::string_view issue, const SendKey& key,
                               const std::function<Result<bool>(db::Tx&)>& record,
                               const std::vector<api::ConfirmBetItem>& items);

  // The latest stored draw with a result before the issue (by number); nothing when none.
  std::optional<aiDraw> loadPrevDrawForIssue(const Context& ctx, std::int64_t accountId,
                                             std::string_view lotteryType, std::string_view issue);
  // The newest `count` stored draws with a readable result, oldest first.
  Result<std::vector<aiDraw>> loadRecentAIDrawsOrdered(const Context& ctx, std::int64_t accountId,
                                                       std::string_view lotteryType, int count);

  // Per-issue limit.
  BetLimit betAmountLimit(const Context& ctx, const model::Account& account);
  bool betScaleToLimitEnabled(const Context& ctx);
  LimitCheck checkBetTotalLimit(const Context& ctx, Cents total, const model::Account& account);
  // The limit for a batch about to be sent on an issue. The cap holds for the whole issue: it
  // counts what the issue's send records hold (claims sending, unknown or placed, of every
  // plane and of manual bets) plus the batch, so a plane refused on one pass is not sent on
  // the next against a fresh total. The quota is what the site still lets the account bet and
  // falls as the site takes bets: it counts the batch plus `sentThisCall`, what the same call
  // sent before it that no quota read has seen yet. Of two bounds that both refuse, the lower
  // names the refusal (the cap on a tie). The records cannot be read: refused. One indexed
  // read, and only when a cap is set and a real batch is about to leave.
  LimitCheck checkBetTotalLimit(const Context& ctx, const model::Account& account, std::string_view lotteryType,
                                std::string_view issue, Cents batch, Cents sentThisCall = 0);
  FitMapResult fitBetAmountMap(const Context& ctx, const std::map<std::string, Cents>& amounts,
                               const model::Account& account);
  FitItemsResult fitBetItemsRespectingFloor(const Context& ctx, const std::vector<api::ConfirmBetItem>& items,
                                            const FloorFn& floor, const model::Account& account);

  // The site's game type for the account, lottery type and handicap; empty when the bet must
  // not be sent.
  std::string resolveBetGT(const Context& ctx, const api::Client* client, std::string_view base,
                           std::string_view lotteryType, const model::Account& account, std::string_view pan,
                           const api::RequestOptions& opts);

  // The stored odds of a plane for the account's handicap; nothing when none are usable.
  std::optional<OddsMap> loadLocalOddsMap(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                                          std::string_view plane);
  // Stores a plane's odds under the account, lottery type, plane and handicap (codes with
  // blank odds left out; names only where they differ from the standard ones); the key.
  Result<std::string> saveLocalOddsMap(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                                       std::string_view plane, std::string_view pan, const OddsMap& odds);
  // Asks the site for a plane's odds and stores a non-empty answer.
  Result<OddsMap> placeBetLoadDataOneMode(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                                          std::string_view plane);
  // Both planes after a connect; only logs.
  void autoSyncAccountOdds(const Context& ctx, std::int64_t accountId, std::string_view username,
                           std::string_view lotteryType, std::string_view pan);

  static constexpr std::chrono::minutes kGTFreshLife{30};
  static constexpr std::chrono::seconds kGTFallbackLife{60};

 private:
  struct GTEntry {
    std::string gt;
    SteadyTime at;
    Nanos ttl{};
  };
  void cacheGT(const std::string& key, std::string gt, Nanos ttl);
  std::string storedGT(const Context& ctx, const std::string& settingKey);
  Result<std::optional<Cents>> readCap(const Context& ctx);

  db::DB* db_;
  repo::AccountRepository* accounts_;
  repo::AppSettingRepository* settings_;
  Host& host_;
  TimeSource& clock_;

  std::mutex betGTMu_;
  std::map<std::string, GTEntry> betGTCache_;
};

}  // namespace vo28::betting
