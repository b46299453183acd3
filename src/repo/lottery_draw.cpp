/*
 * Stores each account's lottery draws and lists them by type and date. Issues are normalized
 * before they become part of the row key, so "00123" and "123" address the same row. The lottery
 * type is trimmed and upper-cased on write but matched exactly as given on read.
 */
#include "repo/lottery_draw.h"

#include "core/format.h"
#include "db/db.h"

namespace vo28::repo {

// Examples: " 00123 " gives "123", "000" gives "0", "12A" stays "12A", and spaces alone give an
// empty string.
std::string normalizeDrawIssue(std::string_view issue) {
  std::string_view t = TrimSpace(issue);
  if (t.empty()) return std::string();
  for (char c : t) {
    // Any non-digit character keeps the trimmed text, leading zeros included.
    if (c < '0' || c > '9') return std::string(t);
  }
  auto first = t.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  return std::string(t.substr(first));
}

Result<std::int64_t> LotteryDrawRepository::UpsertMany(const Context& ctx, std::int64_t account_id,
                                                       std::string_view lottery_type, std::string_view lottery_date,
                                                       const std::vector<LotteryDraw>& draws) {
  // An empty batch returns 0 without opening a transaction.
  if (draws.empty()) return std::int64_t{0};
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return {0, tx.err};
  auto st = tx.value.Prepare(
      "INSERT INTO lottery_draws (account_id, lottery_type, lottery_date, issue, draw_time, open_result, dayweek, status) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(account_id, lottery_type, issue) DO UPDATE SET "
      "lottery_date = excluded.lottery_date, "
      "draw_time = CASE WHEN TRIM(excluded.draw_time) = '' THEN lottery_draws.draw_time ELSE excluded.draw_time END, "
      "open_result = CASE WHEN TRIM(excluded.open_result) = '' THEN lottery_draws.open_result ELSE excluded.open_result END, "
      "dayweek = CASE WHEN TRIM(COALESCE(excluded.dayweek, '')) = '' THEN lottery_draws.dayweek ELSE excluded.dayweek END, "
      "status = excluded.status");
  if (!st.ok()) return {0, st.err};
  // For example, " pk10 " is stored as "PK10".
  const std::string type = ToUpperASCII(TrimSpace(lottery_type));
  std::int64_t n = 0;
  for (const auto& d : draws) {
    // Only the issue and the type are normalized; lottery_date and the remaining fields are bound
    // as given.
    if (auto e = st.value.Run({account_id, type, lottery_date, normalizeDrawIssue(d.Issue), d.DrawTime, d.OpenResult,
                               d.Dayweek, d.Status})) {
      st.value.Close();
      (void)tx.value.Rollback();
      // n counts the rows run before the failure, but the rollback undoes them.
      return {n, e};
    }
    ++n;
  }
  st.value.Close();
  // A failed commit reports 0 rows, since none stayed.
  if (auto e = tx.value.Commit()) return {0, e};
  return n;
}

Result<std::vector<LotteryDraw>> LotteryDrawRepository::ListByAccountDate(const Context& ctx, std::int64_t account_id,
                                                                          std::string_view lottery_type,
                                                                          std::string_view lottery_date) {
  // lottery_type is compared as passed, so callers must give it trimmed and upper-cased to find
  // the rows UpsertMany wrote. A NULL weekday reads as "" and a NULL status as 0.
  auto rows = db_->Query(ctx,
                         "SELECT issue, draw_time, open_result, COALESCE(dayweek, ''), COALESCE(status, 0) "
                         "FROM lottery_draws WHERE account_id = ? AND lottery_type = ? AND lottery_date = ? "
                         "ORDER BY draw_time DESC, issue DESC",
                         {account_id, lottery_type, lottery_date});
  if (!rows.ok()) return rows.err;
  std::vector<LotteryDraw> out;
  while (rows.value.Next()) {
    auto& r = rows.value;
    out.push_back(LotteryDraw{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Int(4)});
  }
  return {std::move(out), rows.value.Err()};
}

}  // namespace vo28::repo
