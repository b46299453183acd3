/*
 * Answers whether an account already bet on an issue, per plane or for the issue as a whole. It
 * combines the in-memory placed set, ai_auto_bet_orders rows outside simulated environments, and
 * the planes the send ledger has claimed. betIssuePlacedE takes the sim_bet_records path or the
 * real path depending on the account's bet environment, and requiredPlanesPlacedE runs it plane by
 * plane. A failed query answers placed, so a pass that cannot read its records does not bet.
 */
#include "betting/bet_guards.h"

#include <fmt/format.h>

#include <set>

#include "api/keycodes.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {

// bet_env is trimmed and lowercased before the test, and a NULL becomes '', so rows with no
// environment count as real.
constexpr const char* kRealFilter = "LOWER(TRIM(COALESCE(bet_env, ''))) NOT IN ('sim', '模拟', '模拟投注')";

std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

}  // namespace

Result<bool> BetGuards::hasAutoBetOrderForIssuePlanesE(const Context& ctx, std::int64_t id,
                                                       std::string_view lotteryType, std::string_view issue,
                                                       const std::vector<std::string>& planes) {
  // Without a database, nothing counts as placed.
  if (!db_) return false;
  auto norm = model::normalizeIssue(issue);
  // Nothing is logged once the context is done, so a cancelled pass stays quiet. The answer is
  // still true with the error.
  auto fail = [&](const Error& e) -> Result<bool> {
    if (!ctx.Done())
      log(fmt::format("自动投注: 去重查询失败 id={} 期号={} err={}；本轮先不下单", id, issue, e.message()));
    return Result<bool>(true, e);
  };
  std::vector<std::string> want;
  for (const auto& p : planes) {
    auto t = trimmed(p);
    if (!t.empty()) want.push_back(t);
  }
  if (!want.empty()) {
    // When the placed set already holds every wanted plane, no query runs.
    bool all = true;
    for (const auto& p : want) all = all && placed_.Has(id, issue, p);
    if (all) return true;
    std::set<std::string> have;
    // The three values after lotteryType fill kIssueMatchSQL's placeholders in order: trimmed
    // issue, normalized issue, normalized issue again.
    auto rows = db_->Query(ctx,
                           std::string("SELECT key_code FROM ai_auto_bet_orders WHERE account_id = ? AND "
                                       "lottery_type = ? AND ") +
                               kIssueMatchSQL + " AND " + kRealFilter,
                           {id, std::string(lotteryType), trimmed(issue), norm, norm});
    if (!rows.ok()) return fail(rows.err);
    while (rows.value.Next()) have.insert(std::string(api::KeyCodePlane(rows.value.Text(0))));
    if (auto e = rows.value.Err()) return fail(e);
    auto claimed = ledger_.ClaimedPlanes(ctx, id, lotteryType, issue);
    if (!claimed.ok()) return fail(claimed.err);
    // Each wanted plane needs at least one of the three sources. With want {A, B}, A in the placed
    // set and B only among ledger claims, the answer is true; if B is in none of them, it is
    // false.
    for (const auto& p : want) {
      if (!placed_.Has(id, issue, p) && !have.count(p) && !claimed.value.count(p)) return false;
    }
    return true;
  }
  // For the whole-issue check, the order is: the placed set's entry with an empty plane, then any
  // real order row, then any claimed plane.
  if (placed_.Has(id, issue, "")) return true;
  auto rows = db_->Query(ctx,
                         std::string("SELECT 1 FROM ai_auto_bet_orders WHERE account_id = ? AND lottery_type = ? AND ") +
                             kIssueMatchSQL + " AND " + kRealFilter + " LIMIT 1",
                         {id, std::string(lotteryType), trimmed(issue), norm, norm});
  if (!rows.ok()) return fail(rows.err);
  if (rows.value.Next()) return true;
  if (auto e = rows.value.Err()) return fail(e);
  auto claimed = ledger_.ClaimedPlanes(ctx, id, lotteryType, issue);
  if (!claimed.ok()) return fail(claimed.err);
  // With claims {"online"} only, the set becomes empty and the answer is false.
  claimed.value.erase(std::string(kManualBetPlane));
  return !claimed.value.empty();
}

Result<bool> BetGuards::betIssuePlacedE(const Context& ctx, std::string_view lotteryType, std::string_view issue,
                                        std::string_view plane, const model::Account& acc) {
  // Simulated accounts never consult the order log or the send ledger.
  if (model::betEnvIsSim(acc.BetEnv)) return simPlanePlaced(ctx, acc.ID, lotteryType, issue, plane);
  auto p = trimmed(plane);
  std::vector<std::string> planes;
  if (!p.empty()) planes.push_back(p);
  return hasAutoBetOrderForIssuePlanesE(ctx, acc.ID, lotteryType, issue, planes);
}

Result<bool> BetGuards::requiredPlanesPlacedE(const Context& ctx, std::string_view lotteryType,
                                              std::string_view issue, const std::vector<std::string>& planes,
                                              const model::Account& acc) {
  // An empty plane list becomes one whole-issue check.
  if (planes.empty()) return betIssuePlacedE(ctx, lotteryType, issue, "", acc);
  for (const auto& p : planes) {
    auto r = betIssuePlacedE(ctx, lotteryType, issue, p, acc);
    // The loop stops at the first error, answering true with it, or at the first plane not placed.
    if (r.err) return Result<bool>(true, r.err);
    if (!r.value) return false;
  }
  return true;
}

bool BetGuards::simPlanePlaced(const Context& ctx, std::int64_t id, std::string_view lotteryType,
                               std::string_view issue, std::string_view plane) {
  // An unset database or a non-positive id answers not placed, without a query.
  if (!db_ || id <= 0) return false;
  if (placed_.Has(id, issue, plane)) return true;
  auto norm = model::normalizeIssue(issue);
  auto rows = db_->Query(ctx,
                         std::string("SELECT key_code FROM sim_bet_records WHERE account_id = ? AND "
                                     "lottery_type = ? AND ") +
                             kIssueMatchSQL + " AND TRIM(status) = '模拟投注'",
                         {id, trimmed(lotteryType), trimmed(issue), norm, norm});
  // Unlike the real path, a failure here answers a plain true with no error attached.
  auto fail = [&](const Error& e) {
    log(fmt::format("自动投注: 模拟去重查询失败 id={} 期号={} err={}；按「已下过」处理，避免重复模拟投注", id, issue,
                    e.message()));
    return true;
  };
  if (!rows.ok()) return fail(rows.err);
  std::set<std::string> planes;
  bool any = false;
  while (rows.value.Next()) {
    any = true;
    planes.insert(std::string(api::KeyCodePlane(rows.value.Text(0))));
  }
  if (auto e = rows.value.Err()) return fail(e);
  auto p = trimmed(plane);
  // An empty plane means any simulated row for the issue counts. Otherwise that plane itself must
  // be among the rows' planes.
  return p.empty() ? any : planes.count(p) > 0;
}

}  // namespace vo28::betting
