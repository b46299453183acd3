/*
 * Stores and reads the TG-bot user rows of the tg_users table through db::DB. UpsertMany writes a
 * synced batch inside one transaction with one prepared statement, stamping every row with the
 * same sync time. ListByBotID reads one bot's rows back and fills blank follow settings with
 * defaults. The three batch updates share detail::updateByIDs, which sets one column for a list of
 * ids in a single UPDATE.
 */
#include "repo/tg_user.h"

#include <fmt/format.h>

#include "clock/clock.h"
#include "db/db.h"
#include "repo/followed_user_detail.h"

namespace vo28::repo {

namespace detail {

// Builds one placeholder per id, so the marks match the bound args after the value: ids {7,9} give
// "UPDATE t SET c = ? WHERE k IN (?,?)" with args {value, 7, 9}. table, column and key are pasted
// into the SQL as text; only the value and the ids are bound. An empty id list returns an empty
// Error and runs no query.
Error updateByIDs(db::DB& db, const Context& ctx, std::string_view table, std::string_view column,
                  std::string_view key, const std::vector<std::int64_t>& ids, db::Arg value) {
  if (ids.empty()) return Error();
  std::string marks;
  // The value is bound first because its mark comes before the id marks in the SQL text.
  db::Args args{std::move(value)};
  for (auto id : ids) {
    if (!marks.empty()) marks += ",";
    marks += "?";
    args.emplace_back(id);
  }
  return db.Exec(ctx, fmt::format("UPDATE {} SET {} = ? WHERE {} IN ({})", table, column, key, marks), args).err;
}

}  // namespace detail

Error TGUserRepository::UpsertMany(const Context& ctx, const std::vector<model::TGUser>& users) {
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.err;
  auto st = tx.value.Prepare(
      "INSERT INTO tg_users (id, bot_id, tg_user_id, tg_chat_id, username, full_name, usdt_balance, "
      "commission_balance, rebate_ratio, blocked, exclude_from_report, created_at_raw, updated_at_raw, sync_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
      "bot_id = excluded.bot_id, tg_user_id = excluded.tg_user_id, tg_chat_id = excluded.tg_chat_id, "
      "username = excluded.username, full_name = excluded.full_name, usdt_balance = excluded.usdt_balance, "
      "commission_balance = excluded.commission_balance, rebate_ratio = excluded.rebate_ratio, "
      "blocked = excluded.blocked, exclude_from_report = excluded.exclude_from_report, "
      "created_at_raw = excluded.created_at_raw, updated_at_raw = excluded.updated_at_raw, sync_at = excluded.sync_at");
  if (!st.ok()) return st.err;
  // Taken once before the loop, so every row written by one call carries the same sync_at.
  const std::string sync_at = clock::FormatDateTime(clock::Now());
  for (const auto& u : users) {
    // bet_mode, bet_ratio and bet_enabled are absent from both the column list and the update set,
    // so a sync never overwrites them.
    if (auto e = st.value.Run({u.ID, u.BotID, u.TGUserID, u.TGChatID, u.Username, u.FullName, u.USDTBalance,
                               u.CommissionBalance, u.RebateRatio, u.Blocked, u.ExcludeFromReport, u.CreatedAtRaw,
                               u.UpdatedAtRaw, sync_at})) {
      // On a failed row the statement is closed before the rollback, so none of the batch is kept;
      // the row's error is returned and the rollback's own error is dropped.
      st.value.Close();
      (void)tx.value.Rollback();
      return e;
    }
  }
  // The statement is closed before the commit, and the commit's error becomes the result.
  st.value.Close();
  return tx.value.Commit();
}

Result<std::vector<model::TGUser>> TGUserRepository::ListByBotID(const Context& ctx, std::int64_t bot_id) {
  // A blank or whitespace-only bet_mode reads as 'follow', a blank bet_ratio as '1', and a null
  // bet_enabled as 0, so rows never touched by the batch updates still get usable values. The
  // column indexes below must follow this select order.
  auto rows = db_->Query(
      ctx,
      "SELECT id, bot_id, tg_user_id, tg_chat_id, username, full_name, usdt_balance, commission_balance, "
      "rebate_ratio, blocked, exclude_from_report, COALESCE(NULLIF(TRIM(bet_mode), ''), 'follow'), "
      "COALESCE(NULLIF(TRIM(bet_ratio), ''), '1'), COALESCE(bet_enabled, 0), created_at_raw, updated_at_raw, sync_at "
      "FROM tg_users WHERE bot_id = ? ORDER BY id DESC",
      {bot_id});
  if (!rows.ok()) return rows.err;
  std::vector<model::TGUser> out;
  while (rows.value.Next()) {
    auto& r = rows.value;
    model::TGUser u;
    u.ID = r.Int(0);
    u.BotID = r.Int(1);
    u.TGUserID = r.Int(2);
    u.TGChatID = r.Int(3);
    u.Username = r.Text(4);
    u.FullName = r.Text(5);
    u.USDTBalance = r.Text(6);
    u.CommissionBalance = r.Text(7);
    u.RebateRatio = r.Text(8);
    u.Blocked = r.Int(9);
    u.ExcludeFromReport = r.Int(10);
    u.BetMode = r.Text(11);
    u.BetRatio = r.Text(12);
    u.BetEnabled = r.Int(13);
    u.CreatedAtRaw = r.Text(14);
    u.UpdatedAtRaw = r.Text(15);
    // sync_at is stored as text and parsed back into a time.
    u.SyncAt = clock::ParseDBTime(r.Text(16));
    out.push_back(std::move(u));
  }
  // The loop ends either at the last row or on a read error; the rows collected so far are
  // returned together with rows.value.Err().
  return {std::move(out), rows.value.Err()};
}

Error TGUserRepository::UpdateBetModeByIDs(const Context& ctx, const std::vector<std::int64_t>& ids,
                                           std::string_view mode) {
  return detail::updateByIDs(*db_, ctx, "tg_users", "bet_mode", "id", ids, mode);
}
Error TGUserRepository::UpdateBetEnabledByIDs(const Context& ctx, const std::vector<std::int64_t>& ids,
                                              std::int64_t enabled) {
  return detail::updateByIDs(*db_, ctx, "tg_users", "bet_enabled", "id", ids, static_cast<long long>(enabled));
}
Error TGUserRepository::UpdateBetRatioByIDs(const Context& ctx, const std::vector<std::int64_t>& ids,
                                            std::string_view ratio) {
  return detail::updateByIDs(*db_, ctx, "tg_users", "bet_ratio", "id", ids, ratio);
}

}  // namespace vo28::repo
