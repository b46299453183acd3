/*
 * Stores the members that each agent login's back office reports, together with the follow
 * settings the operator sets on them. UpsertMany writes a sync batch in one transaction and
 * touches only the back-office columns, so bet_mode, bet_ratio, bet_enabled and follow_account_id
 * survive every resync. The three listings share one private query builder, which picks rows by a
 * fixed WHERE fragment and can drop repeated member ids. The update methods write the operator's
 * columns. They work either on one member, with a check that the row exists, or on a list of ids,
 * one statement per id.
 */
#include "repo/agent_member.h"

#include <unordered_set>

#include "clock/clock.h"
#include "core/format.h"
#include "db/db.h"

namespace vo28::repo {

Error AgentMemberRepository::UpsertMany(const Context& ctx, std::int64_t owner_id,
                                        const std::vector<model::AgentMember>& members) {
  // An empty batch returns before a transaction is opened, so nothing is begun or committed.
  if (members.empty()) return Error();
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.err;
  auto st = tx.value.Prepare(
      "INSERT INTO agent_members (owner_account_id, member_id, login_id, login_name, user_type, level_name, "
      "up_login_id, up_org_id, credit, left_credit, online, is_locked, agent_id, create_date, sync_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(owner_account_id, member_id) DO UPDATE SET login_id = excluded.login_id, "
      "login_name = excluded.login_name, user_type = excluded.user_type, level_name = excluded.level_name, "
      "up_login_id = excluded.up_login_id, up_org_id = excluded.up_org_id, credit = excluded.credit, "
      "left_credit = excluded.left_credit, online = excluded.online, is_locked = excluded.is_locked, "
      "agent_id = excluded.agent_id, create_date = excluded.create_date, sync_at = excluded.sync_at");
  if (!st.ok()) return st.err;
  // Read once, so every row of the batch carries the same sync time.
  const std::string sync_at = clock::FormatDateTime(clock::Now());
  for (const auto& m : members) {
    // Entries whose member id is empty or only spaces are skipped without an error, and the rest
    // of the batch still runs.
    if (TrimSpace(m.MemberID).empty()) continue;
    if (auto e = st.value.Run({owner_id, m.MemberID, m.LoginID, m.LoginName, m.UserType, m.LevelName, m.UpLoginID,
                               m.UpOrgID, m.Credict, m.LeftCredit, m.Online, m.IsLocked, m.AgentID, m.CreateDate,
                               sync_at})) {
      // The statement is closed before the rollback. The rollback's own error is dropped so the
      // caller sees the failing row's error, and no row of the batch stays written.
      st.value.Close();
      (void)tx.value.Rollback();
      return e;
    }
  }
  st.value.Close();
  return tx.value.Commit();
}

// Shared by the three listings. `where` is one of their fixed fragments with a single placeholder,
// bound to `id`. Rows come in login_id order, and that order decides which row is kept when
// repeated member ids are dropped.
Result<std::vector<model::AgentMember>> AgentMemberRepository::list(const Context& ctx, const std::string& where,
                                                                    std::int64_t id, bool unique_members) {
  auto rows = db_->Query(ctx,
                         "SELECT member_id, login_id, login_name, user_type, level_name, up_login_id, up_org_id, "
                         "credit, left_credit, online, is_locked, agent_id, create_date, sync_at, bet_mode, "
                         "bet_ratio, bet_enabled, follow_account_id FROM agent_members WHERE " +
                             where + " ORDER BY login_id ASC",
                         {id});
  if (!rows.ok()) return rows.err;
  std::vector<model::AgentMember> out;
  std::unordered_set<std::string> seen;
  while (rows.value.Next()) {
    auto& r = rows.value;
    model::AgentMember m;
    m.MemberID = r.Text(0);
    m.LoginID = r.Text(1);
    m.LoginName = r.Text(2);
    m.UserType = r.Text(3);
    m.LevelName = r.Text(4);
    m.UpLoginID = r.Text(5);
    m.UpOrgID = r.Text(6);
    m.Credict = r.Text(7);
    m.LeftCredit = r.Text(8);
    m.Online = r.Int(9);
    m.IsLocked = r.Int(10);
    m.AgentID = r.Text(11);
    m.CreateDate = r.Text(12);
    // UpsertMany stores sync_at as formatted text; it is parsed back into a time here.
    m.SyncAt = clock::ParseDBTime(r.Text(13));
    m.BetMode = r.Text(14);
    m.BetRatio = r.Text(15);
    m.BetEnabled = r.Int(16);
    m.FollowAccountID = r.Int(17);
    // A member that two agent logins both list is followed once, in its first row.
    if (unique_members && !seen.insert(m.MemberID).second) continue;
    out.push_back(std::move(m));
  }
  // A failure part-way through the rows comes back together with the members read before it.
  return {std::move(out), rows.value.Err()};
}

Result<std::vector<model::AgentMember>> AgentMemberRepository::ListByOwner(const Context& ctx, std::int64_t owner_id) {
  // Returns without running a query.
  if (owner_id <= 0) return std::vector<model::AgentMember>{};
  return list(ctx, "owner_account_id = ?", owner_id, false);
}

Result<std::vector<model::AgentMember>> AgentMemberRepository::ListEnabledForAccount(const Context& ctx,
                                                                                     std::int64_t account_id) {
  // follow_account_id 0 marks an unbound member, so unbound members appear for every account. For
  // example, if member m1 is enabled and unbound under owners 3 and 5, it comes back once, from
  // whichever of its rows has the smaller login_id.
  return list(ctx, "bet_enabled = 1 AND (follow_account_id = 0 OR follow_account_id = ?)", account_id, true);
}

Result<std::vector<model::AgentMember>> AgentMemberRepository::ListEnabledBoundTo(const Context& ctx,
                                                                                  std::int64_t account_id) {
  // Unlike ListEnabledForAccount, unbound members (follow_account_id 0) are left out.
  return list(ctx, "bet_enabled = 1 AND follow_account_id = ?", account_id, true);
}

namespace {
// Error for an update that matched no row; the message carries both the owner id and the member
// id.
Error noMemberRow(std::int64_t owner_id, std::string_view member_id) {
  return Error::New("会员不存在（代理账号 #" + std::to_string(owner_id) + " 会员 " + std::string(member_id) + "）");
}
}  // namespace

Error AgentMemberRepository::UpdateBetConfig(const Context& ctx, std::int64_t owner_id, std::string_view member_id,
                                             std::string_view mode, bool enabled, std::string_view ratio) {
  // mode and ratio are stored trimmed; follow_account_id is left as it is.
  auto r = db_->Exec(ctx,
                     "UPDATE agent_members SET bet_mode = ?, bet_ratio = ?, bet_enabled = ? "
                     "WHERE owner_account_id = ? AND member_id = ?",
                     {TrimSpace(mode), TrimSpace(ratio), enabled ? 1 : 0, owner_id, member_id});
  if (!r.ok()) return r.err;
  // A statement that succeeds but changes no row means this owner has no member with that id.
  if (r.value.rows_affected == 0) return noMemberRow(owner_id, member_id);
  return Error();
}

Error AgentMemberRepository::UpdateBetConfigAndBinding(const Context& ctx, std::int64_t owner_id,
                                                       std::string_view member_id, std::string_view mode,
                                                       bool enabled, std::string_view ratio, std::int64_t account_id) {
  // Same checks as UpdateBetConfig, but the binding is written in the same statement; an
  // account_id of 0 unbinds the member.
  auto r = db_->Exec(ctx,
                     "UPDATE agent_members SET bet_mode = ?, bet_ratio = ?, bet_enabled = ?, follow_account_id = ? "
                     "WHERE owner_account_id = ? AND member_id = ?",
                     {TrimSpace(mode), TrimSpace(ratio), enabled ? 1 : 0, account_id, owner_id, member_id});
  if (!r.ok()) return r.err;
  if (r.value.rows_affected == 0) return noMemberRow(owner_id, member_id);
  return Error();
}

Error AgentMemberRepository::UpdateBetModeEnabled(const Context& ctx, std::int64_t owner_id,
                                                  const std::vector<std::string>& member_ids, std::string_view mode,
                                                  bool enabled) {
  // An id with no row changes nothing and raises no error, unlike the single-member updates.
  for (const auto& id : member_ids) {
    auto r = db_->Exec(ctx,
                       "UPDATE agent_members SET bet_mode = ?, bet_enabled = ? WHERE owner_account_id = ? AND member_id = ?",
                       {TrimSpace(mode), enabled ? 1 : 0, owner_id, id});
    if (!r.ok()) return r.err;
  }
  return Error();
}

Error AgentMemberRepository::UpdateBetEnabled(const Context& ctx, std::int64_t owner_id,
                                              const std::vector<std::string>& member_ids, bool enabled) {
  // Same per-id behaviour as UpdateBetModeEnabled: missing ids are not reported.
  for (const auto& id : member_ids) {
    auto r = db_->Exec(ctx, "UPDATE agent_members SET bet_enabled = ? WHERE owner_account_id = ? AND member_id = ?",
                       {enabled ? 1 : 0, owner_id, id});
    if (!r.ok()) return r.err;
  }
  return Error();
}

Error AgentMemberRepository::UpdateBetRatio(const Context& ctx, std::int64_t owner_id,
                                            const std::vector<std::string>& member_ids, std::string_view ratio) {
  // The ratio is trimmed once per statement. Missing ids are not reported, and the first failure
  // stops the loop with earlier writes kept.
  for (const auto& id : member_ids) {
    auto r = db_->Exec(ctx, "UPDATE agent_members SET bet_ratio = ? WHERE owner_account_id = ? AND member_id = ?",
                       {TrimSpace(ratio), owner_id, id});
    if (!r.ok()) return r.err;
  }
  return Error();
}

Error AgentMemberRepository::SetEnabledAll(const Context& ctx, std::int64_t owner_id, bool enabled) {
  // Covers all of the owner's members in one statement; an owner with no members is not an error.
  return db_->Exec(ctx, "UPDATE agent_members SET bet_enabled = ? WHERE owner_account_id = ?", {enabled ? 1 : 0, owner_id})
      .err;
}

// Keys are follow_account_id values and disabled members are not counted. For example, two enabled
// members bound to account 7 plus one enabled unbound member give {0: 1, 7: 2}.
Result<std::map<std::int64_t, std::int64_t>> AgentMemberRepository::EnabledBindingCounts(const Context& ctx) {
  std::map<std::int64_t, std::int64_t> out;
  auto rows = db_->Query(ctx,
                         "SELECT follow_account_id, COUNT(*) FROM agent_members WHERE bet_enabled = 1 "
                         "GROUP BY follow_account_id");
  // On a failed query the empty map comes back with the error.
  if (!rows.ok()) return {std::move(out), rows.err};
  while (rows.value.Next()) out[rows.value.Int(0)] = rows.value.Int(1);
  return {std::move(out), rows.value.Err()};
}

}  // namespace vo28::repo
