/*
 * Writes bet orders to the ai_auto_bet_orders log and reads past draws from lottery_draws for one
 * account. A bet's items are inserted in one transaction through InsertOrderRows. After a commit,
 * ordersWritten asks the host to sync the current issue's orders, refresh bet stats and schedule a
 * follow-report refresh. saveFoundOrders takes the same after-write path for claims settled
 * through the send ledger, but only when the ledger reports the claim as placed. Both draw loaders
 * sort by the issue cast to an integer, so issues compare as numbers, not as text.
 */
#include <fmt/format.h>

#include "betting/steps.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"
#include "siterows/lotteryresult.h"

namespace vo28::betting {

BetSteps::BetSteps(db::DB* db, repo::AccountRepository* accounts, repo::AppSettingRepository* settings, Host& host,
                   TimeSource& clock)
    : db_(db), accounts_(accounts), settings_(settings), host_(host), clock_(clock) {}

// Case and surrounding spaces are ignored, so " Reverse " gives "反投". Any unknown mode gives an
// empty label.
std::string followModeLabel(std::string_view followMode) {
  const std::string m = ToLowerASCII(TrimSpace(followMode));
  if (m == "follow") return "跟投";
  if (m == "reverse") return "反投";
  if (m == "mixed") return "跟投+反投";
  return {};
}

// Inserts one row per item through a single prepared statement. An item whose trimmed key code is
// empty is skipped without error. Codes are upper-cased, and amount and odds are stored as trimmed
// text. A blank bet env is stored as "real". The first failing Run closes the statement and
// returns its error, and the caller rolls back the rows already inserted.
Error InsertOrderRows(db::Tx& tx, std::int64_t accountId, std::string_view lotteryType, std::string_view issue,
                      std::string_view betEnv, std::string_view followMode, std::string_view sourceUser,
                      const std::vector<api::ConfirmBetItem>& items) {
  auto st = tx.Prepare(
      "INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, bet_env, amount, odds, "
      "follow_mode, source_user, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, datetime('now'))");
  if (!st.ok()) return st.err;
  std::string env(TrimSpace(betEnv));
  if (env.empty()) env = "real";
  const std::string type(TrimSpace(lotteryType)), iss(TrimSpace(issue)), mode(TrimSpace(followMode)),
      source(TrimSpace(sourceUser));
  for (const auto& it : items) {
    std::string code = ToUpperASCII(TrimSpace(it.KeyCode));
    if (code.empty()) continue;
    if (auto e = st.value.Run({accountId, type, iss, code, env, std::string(TrimSpace(it.Amount)),
                               std::string(TrimSpace(it.Odds)), mode, source})) {
      st.value.Close();
      return e;
    }
  }
  st.value.Close();
  return {};
}

Error BetSteps::saveAIAutoBetOrdersMeta(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                                        std::string_view issue, std::string_view betEnv, std::string_view followMode,
                                        std::string_view sourceUser, const std::vector<api::ConfirmBetItem>& items) {
  // A missing database or an empty item list is not an error: nothing is written and the host
  // refreshes are skipped.
  if (!db_ || items.empty()) return {};
  {
    auto tx = db_->Begin(ctx);
    if (!tx.ok()) return tx.err;
    // Any insert failure rolls back the whole transaction, so no partial bet stays in the log. A
    // rollback error is discarded so that the insert error is the one returned.
    if (auto e = InsertOrderRows(tx.value, accountId, lotteryType, issue, betEnv, followMode, sourceUser, items)) {
      (void)tx.value.Rollback();
      return e;
    }
    if (auto e = tx.value.Commit()) return e;
  }
  // The host refreshes run only after a successful commit, outside the transaction scope, so they
  // can see the new rows.
  ordersWritten();
  return {};
}

void BetSteps::ordersWritten() {
  host_.syncCurrentIssueOrdersOnce();
  host_.refreshAccountBetStats();
  host_.scheduleFollowReportRefresh();
}

Result<bool> BetSteps::saveFoundOrders(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                                       std::string_view issue, const SendKey& key,
                                       const std::function<Result<bool>(db::Tx&)>& record,
                                       const std::vector<api::ConfirmBetItem>& items) {
  if (!db_) return Error::New("DB未初始化");
  (void)accountId;  // the claim's
  // Settling the claim and writing its orders both happen in SendLedger. An error, or a false
  // value meaning the claim was not placed, is returned unchanged and triggers no refresh.
  auto placed = SendLedger(db_).SettleWithOrders(ctx, record, key, lotteryType, issue, items);
  if (placed.err || !placed.value) return placed;
  ordersWritten();
  return true;
}

namespace {

// The first three numbers of the parsed open code make up the draw. Text that does not parse gives
// no draw.
std::optional<aiDraw> drawOfOpenCode(std::string_view text) {
  auto n = siterows::lotteryresult::parseFromOpenCode(text);
  if (!n) return std::nullopt;
  return aiDraw{(*n)[0], (*n)[1], (*n)[2]};
}

// The numeric issue index (account, upper-cased trimmed type, issue as an integer) serves
// both loaders.
constexpr const char* kDrawNumOrder = "CAST(TRIM(issue) AS INTEGER)";

}  // namespace

std::optional<aiDraw> BetSteps::loadPrevDrawForIssue(const Context& ctx, std::int64_t accountId,
                                                     std::string_view lotteryType, std::string_view issue) {
  if (!db_) return std::nullopt;
  // The issue must parse to a positive number. For issue 3100001 the query picks the highest drawn
  // issue below it that has a non-blank result, for example 3100000.
  auto n = model::issueNumber(issue);
  if (!n || *n <= 0) return std::nullopt;
  auto rows = db_->Query(ctx,
                         fmt::format("SELECT open_result FROM lottery_draws WHERE account_id = ? AND "
                                     "UPPER(TRIM(lottery_type)) = ? AND {0} < ? AND TRIM(open_result) <> '' "
                                     "ORDER BY {0} DESC LIMIT 1",
                                     kDrawNumOrder),
                         {accountId, ToUpperASCII(TrimSpace(lotteryType)), *n});
  if (!rows.ok()) return std::nullopt;
  if (!rows.value.Next()) return std::nullopt;
  // A null or unparseable result on that newest row gives no draw; the query does not search
  // further back.
  if (rows.value.IsNull(0)) return std::nullopt;
  return drawOfOpenCode(rows.value.Text(0));
}

Result<std::vector<aiDraw>> BetSteps::loadRecentAIDrawsOrdered(const Context& ctx, std::int64_t accountId,
                                                               std::string_view lotteryType, int count) {
  if (!db_) return Error::New("DB未初始化");
  // Fetches the newest `count` draws with a result. Rows whose result does not parse are skipped,
  // so fewer than `count` draws can come back.
  auto rows = db_->Query(ctx,
                         fmt::format("SELECT open_result FROM lottery_draws WHERE account_id = ? AND "
                                     "UPPER(TRIM(lottery_type)) = ? AND TRIM(open_result) <> '' "
                                     "ORDER BY {0} DESC LIMIT ?",
                                     kDrawNumOrder),
                         {accountId, ToUpperASCII(TrimSpace(lotteryType)), count});
  if (!rows.ok()) return rows.err;
  std::vector<aiDraw> out;
  while (rows.value.Next()) {
    if (rows.value.IsNull(0)) continue;
    if (auto d = drawOfOpenCode(rows.value.Text(0))) out.push_back(*d);
  }
  if (auto e = rows.value.Err()) return e;
  // The rows arrive newest first and are reversed so the oldest comes first: issues 5, 4, 3 are
  // returned as 3, 4, 5.
  return std::vector<aiDraw>(out.rbegin(), out.rend());
}

}  // namespace vo28::betting
