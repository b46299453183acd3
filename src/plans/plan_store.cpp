/*
 * Reads and writes what the plans keep in the database: martingale state per account and mode in
 * app settings, earlier draws before an issue, the previous issue's orders with their draw, and
 * whether the issue just before has recent orders still lacking a draw. Issues are compared as
 * integers cast from trimmed text. Real orders and simulated records live in different tables, and
 * for real ones, rows whose bet environment names a simulated form are left out. DbPlanData binds
 * one account, lottery type and issue to these functions for the selection step.
 */
#include "plans/plan_store.h"

#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"
#include "repo/app_setting.h"
#include "siterows/lotteryresult.h"

namespace vo28::plans {
namespace {

// A real order: its bet environment, 'real' when null, is not one of the simulated forms.
constexpr const char* kRealRow =
    "LOWER(TRIM(COALESCE(bet_env, 'real'))) NOT IN ('sim', '模拟', '模拟投注')";

std::optional<Draw> drawOf(std::string_view open_result) {
  // Returns nothing when the open code cannot be parsed into balls; otherwise the first three
  // numbers become the draw.
  auto n = siterows::lotteryresult::parseFromOpenCode(open_result);
  if (!n) return std::nullopt;
  return Draw{static_cast<int>((*n)[0]), static_cast<int>((*n)[1]), static_cast<int>((*n)[2])};
}

}  // namespace

MartingaleState loadMartingaleState(const Context& ctx, repo::AppSettingRepository& settings, std::int64_t account_id,
                                    std::string_view mode) {
  // Accounts with a non-positive id always get an empty state.
  if (account_id <= 0) return {};
  auto r = settings.Get(ctx, martingaleStateKey(account_id, mode));
  std::string value = r.ok() ? r.value : std::string();
  const std::string m = ToLowerASCII(TrimSpace(mode));
  // The older key is read only for the martingale mode or a blank mode, and only when the mode's
  // key is unreadable or blank.
  if ((!r.ok() || TrimSpace(value).empty()) && (m.empty() || m == model::kBetModeMartingale)) {
    if (auto legacy = settings.Get(ctx, martingaleStateLegacyKey(account_id)); legacy.ok()) {
      value = legacy.value;
      // Clearing the error lets a readable older value stand in for a failed read of the mode's
      // key.
      r.err = Error();
    }
  }
  if (!r.ok() || TrimSpace(value).empty()) return {};
  // Stored text that does not parse also yields an empty state.
  return parseMartingaleState(value).value_or(MartingaleState{});
}

void saveMartingaleState(const Context& ctx, repo::AppSettingRepository& settings, std::int64_t account_id,
                         std::string_view mode, const MartingaleState& state) {
  // A non-positive account id writes nothing.
  if (account_id <= 0) return;
  (void)settings.Set(ctx, martingaleStateKey(account_id, mode), martingaleStateJSON(state));
}

std::vector<Draw> loadPrevDrawsForIssue(const Context& ctx, db::DB& db, std::int64_t account_id,
                                        std::string_view lottery_type, std::string_view issue, int count) {
  std::vector<Draw> out;
  const auto n = model::issueNumber(issue);
  // Nothing is returned for a non-positive count or for an issue that is not a positive number.
  if (count <= 0 || !n || *n <= 0) return out;
  // Only draws with a non-blank result and a numerically smaller issue are read, newest first, up
  // to count.
  auto rows = db.Query(ctx,
                       "SELECT open_result FROM lottery_draws WHERE account_id = ? "
                       "AND UPPER(TRIM(lottery_type)) = ? AND TRIM(open_result) <> '' "
                       "AND CAST(TRIM(issue) AS INTEGER) < ? "
                       "ORDER BY CAST(TRIM(issue) AS INTEGER) DESC LIMIT ?",
                       {account_id, ToUpperASCII(TrimSpace(lottery_type)), *n, count});
  if (!rows.ok()) return out;
  while (rows.value.Next()) {
    // Open codes that do not parse are skipped, so fewer than count draws may come back.
    if (auto d = drawOf(rows.value.Text(0))) out.push_back(*d);
  }
  // An iteration error discards the draws already read.
  if (rows.value.Err()) return {};
  return out;
}

std::optional<LastIssueOrders> lastIssueOrders(const Context& ctx, db::DB& db, std::int64_t account_id,
                                               std::string_view lottery_type, std::string_view issue,
                                               std::string_view bet_env) {
  const auto cur = model::issueNumber(issue);
  if (account_id <= 0 || !cur || *cur <= 0) return std::nullopt;
  const bool sim = model::betEnvIsSim(bet_env);
  const std::string table = sim ? "sim_bet_records" : "ai_auto_bet_orders";
  const std::string real = sim ? "" : std::string(" AND ") + kRealRow;
  const std::string type(TrimSpace(lottery_type));

  // The previous issue: the greatest of the account's issues below the current one, as numbers,
  // with its stored draw in the same statement (runners share a small pool: fewer round trips).
  // Each result set is closed before the next query: an open one keeps its pooled connection,
  // and runners that each held one while asking for another would starve the pool.
  std::string prevText, prevType, openResult;
  bool drawn = false;
  // Pass 0 matches lottery_type exactly, and pass 1 matches it trimmed and upper-cased; pass 1
  // runs only when pass 0 found no row. For example, a stored ' abc ' misses pass 0 for 'abc' and
  // is found in pass 1.
  for (int pass = 0; pass < 2 && prevText.empty(); ++pass) {
    const std::string typeCond = pass == 0 ? "o.lottery_type = ?" : "UPPER(TRIM(o.lottery_type)) = ?";
    auto rows = db.Query(ctx,
                         "SELECT o.issue, o.lottery_type, (SELECT d.open_result FROM lottery_draws d "
                         "WHERE d.account_id = o.account_id AND UPPER(TRIM(d.lottery_type)) = ? AND (d.issue = o.issue "
                         "OR (TRIM(d.issue) <> '' AND TRIM(o.issue) <> '' AND "
                         "CAST(TRIM(d.issue) AS INTEGER) = CAST(TRIM(o.issue) AS INTEGER))) LIMIT 1) "
                         "FROM " + table + " o WHERE o.account_id = ? AND " + typeCond +
                             (sim ? std::string() : " AND LOWER(TRIM(COALESCE(o.bet_env, 'real'))) NOT IN ('sim', '模拟', '模拟投注')") +
                             " AND CAST(TRIM(o.issue) AS INTEGER) < ? "
                             "ORDER BY CAST(TRIM(o.issue) AS INTEGER) DESC, o.id DESC LIMIT 1",
                         {ToUpperASCII(type), account_id, pass == 0 ? type : ToUpperASCII(type), *cur});
    if (!rows.ok()) return std::nullopt;
    if (rows.value.Next()) {
      prevText = rows.value.Text(0);
      prevType = rows.value.Text(1);
      // A null subquery means no draw is stored for that issue. drawn then stays false, and
      // nothing is returned.
      drawn = !rows.value.IsNull(2);
      openResult = rows.value.Text(2);
    } else if (rows.value.Err()) {
      return std::nullopt;
    }
  }
  if (prevText.empty() || !drawn) return std::nullopt;
  const auto draw = drawOf(openResult);
  if (!draw) return std::nullopt;

  LastIssueOrders out;
  out.PrevIssue = model::normalizeIssue(prevText);
  out.DrawBalls = *draw;
  // Codes are matched on the found row's own type and issue text, so they come from exactly the
  // rows the previous issue was read from.
  auto codes = db.Query(ctx, "SELECT key_code FROM " + table + " WHERE account_id = ? AND lottery_type = ? AND issue = ?" + real,
                        {account_id, prevType, prevText});
  if (!codes.ok()) return std::nullopt;
  while (codes.value.Next()) out.Codes.push_back(codes.value.Text(0));
  if (codes.value.Err()) return std::nullopt;
  return out;
}

std::optional<PrevIssueResult> lastIssueResult(const Context& ctx, db::DB& db, std::int64_t account_id,
                                               std::string_view lottery_type, std::string_view issue,
                                               std::string_view bet_env, const HitFn& hit) {
  // The codes and draw are judged with the given hit function through evaluatePrevIssueCodes.
  auto orders = lastIssueOrders(ctx, db, account_id, lottery_type, issue, bet_env);
  if (!orders) return std::nullopt;
  PrevIssueResult r;
  r.PrevIssue = orders->PrevIssue;
  evaluatePrevIssueCodes(orders->Codes, orders->DrawBalls, hit, r);
  return r;
}

PrevUnsettled previousIssueOrdersUnsettled(const Context& ctx, db::DB& db, std::int64_t account_id,
                                           std::string_view lottery_type, std::string_view issue,
                                           std::string_view bet_env) {
  PrevUnsettled out;
  const auto cur = model::issueNumber(issue);
  // Issue 1 or a non-numeric issue has no previous issue, so unsettled stays false; prevIssue
  // stays empty.
  if (!cur || *cur - 1 <= 0) return out;
  // The previous issue is strictly the current one minus one: for 1001, issue 1000 is checked even
  // when the account placed nothing there.
  const std::int64_t prev = *cur - 1;
  out.prevIssue = std::to_string(prev);
  const bool sim = model::betEnvIsSim(bet_env);
  const std::string table = sim ? "sim_bet_records" : "ai_auto_bet_orders";
  const std::string real =
      sim ? "" : " AND LOWER(TRIM(COALESCE(NULLIF(TRIM(o.bet_env), ''), 'real'))) NOT IN ('sim', '模拟', '模拟投注')";
  // This counts orders of that issue created in the last 10 minutes by the database clock that no
  // stored non-blank draw matches by exact or numeric issue. A blank bet_env counts as real here.
  auto rows = db.Query(ctx,
                       "SELECT COUNT(*) FROM " + table + " o WHERE o.account_id = ? "
                       "AND UPPER(TRIM(o.lottery_type)) = ? AND TRIM(o.issue) <> '' "
                       "AND CAST(TRIM(o.issue) AS INTEGER) = ?" + real +
                       " AND o.created_at >= datetime('now', '-10 minutes') "
                       "AND NOT EXISTS (SELECT 1 FROM lottery_draws d WHERE d.account_id = o.account_id "
                       "AND UPPER(TRIM(d.lottery_type)) = UPPER(TRIM(o.lottery_type)) "
                       "AND TRIM(d.open_result) <> '' "
                       "AND (d.issue = o.issue OR (TRIM(d.issue) <> '' AND "
                       "CAST(TRIM(d.issue) AS INTEGER) = CAST(TRIM(o.issue) AS INTEGER))))",
                       {account_id, ToUpperASCII(TrimSpace(lottery_type)), prev});
  // A failed query or a missing row leaves unsettled false.
  if (rows.ok() && rows.value.Next()) out.unsettled = rows.value.Int(0) > 0;
  return out;
}

std::vector<Draw> DbPlanData::prevDraws(int count) {
  // Each DbPlanData method forwards to the store functions with the account, type and issue bound
  // at construction.
  return loadPrevDrawsForIssue(ctx_, db_, id_, type_, issue_, count);
}
MartingaleState DbPlanData::loadState(std::string_view mode) { return loadMartingaleState(ctx_, settings_, id_, mode); }
void DbPlanData::saveState(std::string_view mode, const MartingaleState& state) {
  saveMartingaleState(ctx_, settings_, id_, mode, state);
}

}  // namespace vo28::plans
