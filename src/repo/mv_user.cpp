/*
 * Stores the partner-platform users, keyed by user_id, together with the follow settings kept
 * beside them. UpsertMany rewrites the synced columns in one transaction and leaves bet_mode,
 * bet_ratio and bet_enabled as they are. ListAll reads every column with defaults filled in, and
 * ListEnabled filters that list in memory. The three setters pass one column and a list of user
 * ids to the shared detail::updateByIDs.
 */
#include "repo/mv_user.h"

#include "clock/clock.h"
#include "db/db.h"
#include "repo/followed_user_detail.h"

namespace vo28::repo {

Error MVUserRepository::UpsertMany(const Context& ctx, const std::vector<model::MVUser>& users) {
  // Unlike the agent member upsert, there is no early return: an empty list still opens and
  // commits a transaction. No user id is checked for blanks or zero.
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.err;
  auto st = tx.value.Prepare(
      "INSERT INTO mv_users (user_id, account, nick_name, tg_account, balance, commission_balance, internal_user, "
      "status, created_at_raw, updated_at_raw, sync_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(user_id) DO UPDATE SET account = excluded.account, nick_name = excluded.nick_name, "
      "tg_account = excluded.tg_account, balance = excluded.balance, commission_balance = excluded.commission_balance, "
      "internal_user = excluded.internal_user, status = excluded.status, created_at_raw = excluded.created_at_raw, "
      "updated_at_raw = excluded.updated_at_raw, sync_at = excluded.sync_at");
  if (!st.ok()) return st.err;
  // One timestamp for the whole batch.
  const std::string sync_at = clock::FormatDateTime(clock::Now());
  for (const auto& u : users) {
    if (auto e = st.value.Run({u.UserID, u.Account, u.NickName, u.TGAccount, u.Balance, u.CommissionBalance,
                               u.InternalUser, u.Status, u.CreatedAtRaw, u.UpdatedAtRaw, sync_at})) {
      // The failing row's error is returned and the rollback's error is dropped; no row of the
      // batch stays.
      st.value.Close();
      (void)tx.value.Rollback();
      return e;
    }
  }
  st.value.Close();
  return tx.value.Commit();
}

Result<std::vector<model::MVUser>> MVUserRepository::ListAll(const Context& ctx) {
  // An empty, all-space or NULL mode reads as "follow", the same cases of ratio read as "1", and a
  // NULL bet_enabled reads as 0. Callers therefore always get a usable setting.
  auto rows = db_->Query(
      ctx,
      "SELECT user_id, account, nick_name, tg_account, balance, commission_balance, internal_user, status, "
      "COALESCE(NULLIF(TRIM(bet_mode), ''), 'follow'), COALESCE(NULLIF(TRIM(bet_ratio), ''), '1'), "
      "COALESCE(bet_enabled, 0), created_at_raw, updated_at_raw, sync_at FROM mv_users ORDER BY user_id DESC");
  if (!rows.ok()) return rows.err;
  std::vector<model::MVUser> out;
  while (rows.value.Next()) {
    auto& r = rows.value;
    model::MVUser u;
    u.UserID = r.Int(0);
    u.Account = r.Text(1);
    u.NickName = r.Text(2);
    u.TGAccount = r.Text(3);
    u.Balance = r.Text(4);
    u.CommissionBalance = r.Text(5);
    u.InternalUser = r.Int(6);
    u.Status = r.Text(7);
    u.BetMode = r.Text(8);
    u.BetRatio = r.Text(9);
    u.BetEnabled = r.Int(10);
    u.CreatedAtRaw = r.Text(11);
    u.UpdatedAtRaw = r.Text(12);
    // The stored sync_at text is parsed back into a time.
    u.SyncAt = clock::ParseDBTime(r.Text(13));
    out.push_back(std::move(u));
  }
  return {std::move(out), rows.value.Err()};
}

Result<std::vector<model::MVUser>> MVUserRepository::ListEnabled(const Context& ctx) {
  auto all = ListAll(ctx);
  if (!all.ok()) return all.err;
  std::vector<model::MVUser> out;
  // Users are moved out of the full list, which is discarded afterwards.
  for (auto& u : all.value) {
    if (u.BetEnabled != 0 && u.UserID > 0) out.push_back(std::move(u));
  }
  return out;
}

Error MVUserRepository::UpdateBetModeByIDs(const Context& ctx, const std::vector<std::int64_t>& ids,
                                           std::string_view mode) {
  return detail::updateByIDs(*db_, ctx, "mv_users", "bet_mode", "user_id", ids, mode);
}
Error MVUserRepository::UpdateBetEnabledByIDs(const Context& ctx, const std::vector<std::int64_t>& ids,
                                              std::int64_t enabled) {
  // Widened to long long for the db::Arg value passed to updateByIDs.
  return detail::updateByIDs(*db_, ctx, "mv_users", "bet_enabled", "user_id", ids, static_cast<long long>(enabled));
}
Error MVUserRepository::UpdateBetRatioByIDs(const Context& ctx, const std::vector<std::int64_t>& ids,
                                            std::string_view ratio) {
  return detail::updateByIDs(*db_, ctx, "mv_users", "bet_ratio", "user_id", ids, ratio);
}

}  // namespace vo28::repo
