/*
 * Reads and writes the agent_accounts table for agent logins, protecting password, browser cookie
 * and session JSON on write and revealing them on read. List and GetByID share one SELECT and
 * scan. Insert writes a whole row and Update rewrites the editable fields, while SaveSession and
 * SaveSyncStat store login and sync results separately.
 */
#include "repo/agent_account.h"

#include <algorithm>

#include "core/format.h"
#include "db/db.h"
#include "repo/protected.h"

namespace vo28::repo {

namespace {

// A NULL member_count reads as 0, and a NULL auto_sync reads as 1, so such a row counts as
// auto-syncing.
constexpr const char* kSelect =
    "SELECT id, COALESCE(line, ''), COALESCE(account, ''), COALESCE(password, ''), COALESCE(browser_cookie, ''), "
    "COALESCE(session_json, ''), COALESCE(uid, ''), COALESCE(status, ''), COALESCE(login_at, ''), "
    "COALESCE(last_sync_at, ''), COALESCE(member_count, 0), COALESCE(auto_sync, 1) FROM agent_accounts";

Error scan(const db::Rows& r, model::AgentAccount& a) {
  a.ID = r.Int(0);
  a.Line = r.Text(1);
  a.Account = r.Text(2);
  a.UID = r.Text(6);
  a.Status = r.Text(7);
  a.LoginAt = r.Text(8);
  a.LastSyncAt = r.Text(9);
  a.MemberCount = r.Int(10);
  a.AutoSync = r.Int(11);
  // A value that cannot be revealed is left empty and named; the login still loads.
  revealOrFlag(a.Password, r.Text(3), "password", a.Unreadable);
  revealOrFlag(a.BrowserCookie, r.Text(4), "browser_cookie", a.Unreadable);
  revealOrFlag(a.SessionJSON, r.Text(5), "session_json", a.Unreadable);
  // Every path shown returns no error; the Error return lets List and GetByID stop on a scan
  // failure.
  return Error();
}

std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

}  // namespace

Result<std::vector<model::AgentAccount>> AgentAccountRepository::List(const Context& ctx) {
  auto rows = db_->Query(ctx, std::string(kSelect) + " ORDER BY id ASC");
  if (!rows.ok()) return rows.err;
  std::vector<model::AgentAccount> out;
  while (rows.value.Next()) {
    model::AgentAccount a;
    if (auto e = scan(rows.value, a)) return e;
    out.push_back(std::move(a));
  }
  return {std::move(out), rows.value.Err()};
}

Result<model::AgentAccount> AgentAccountRepository::GetByID(const Context& ctx, std::int64_t id) {
  auto rows = db_->Query(ctx, std::string(kSelect) + " WHERE id = ?", {id});
  if (!rows.ok()) return rows.err;
  // No row gives an empty record with AutoSync 0, not the SELECT default of 1, together with
  // whatever error iteration reported, possibly none.
  if (!rows.value.Next()) return {model::AgentAccount{.AutoSync = 0}, rows.value.Err()};
  model::AgentAccount a;
  if (auto e = scan(rows.value, a)) return e;
  return a;
}

Result<std::int64_t> AgentAccountRepository::Insert(const Context& ctx, const model::AgentAccount& a) {
  auto pw = protectValue(a.Password);
  if (!pw.ok()) return pw.err;
  // The cookie is trimmed before protection, while password and session JSON are protected as
  // given.
  auto cookie = protectValue(TrimSpace(a.BrowserCookie));
  if (!cookie.ok()) return cookie.err;
  auto session = protectValue(a.SessionJSON);
  if (!session.ok()) return session.err;
  // Line, account, uid, status and login time are stored trimmed.
  auto r = db_->Exec(ctx,
                     "INSERT INTO agent_accounts (line, account, password, browser_cookie, session_json, uid, status, "
                     "login_at, auto_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {trimmed(a.Line), trimmed(a.Account), pw.value, cookie.value, session.value, trimmed(a.UID),
                      trimmed(a.Status), trimmed(a.LoginAt), a.AutoSync});
  if (!r.ok()) return r.err;
  return r.value.last_insert_id;
}

Error AgentAccountRepository::Update(const Context& ctx, const model::AgentAccount& a) {
  auto pw = protectValue(a.Password);
  if (!pw.ok()) return pw.err;
  auto cookie = protectValue(TrimSpace(a.BrowserCookie));
  if (!cookie.ok()) return cookie.err;
  // A field that could not be read and is still blank keeps what is stored: it reads again
  // if the old protection key comes back. A typed value replaces it.
  auto keep = [&a](std::string_view column, std::string_view value) {
    return TrimSpace(value).empty() &&
           std::find(a.Unreadable.begin(), a.Unreadable.end(), column) != a.Unreadable.end();
  };
  // Session JSON is not touched here; only SaveSession writes it.
  std::string sql = "UPDATE agent_accounts SET line = ?, account = ?, auto_sync = ?";
  db::Args args{trimmed(a.Line), trimmed(a.Account), a.AutoSync};
  if (!keep("password", a.Password)) {
    sql += ", password = ?";
    // The value was protected above even when it ends up not being written.
    args.emplace_back(pw.value);
  }
  if (!keep("browser_cookie", a.BrowserCookie)) {
    sql += ", browser_cookie = ?";
    args.emplace_back(cookie.value);
  }
  sql += " WHERE id = ?";
  args.emplace_back(a.ID);
  return db_->Exec(ctx, sql, args).err;
}

Error AgentAccountRepository::SaveSession(const Context& ctx, std::int64_t id, std::string_view session_json,
                                          std::string_view uid, std::string_view status, std::string_view login_at) {
  // Session JSON is protected untrimmed; uid, status and login time are trimmed.
  auto session = protectValue(session_json);
  if (!session.ok()) return session.err;
  return db_
      ->Exec(ctx, "UPDATE agent_accounts SET session_json = ?, uid = ?, status = ?, login_at = ? WHERE id = ?",
             {session.value, trimmed(uid), trimmed(status), trimmed(login_at), id})
      .err;
}

Error AgentAccountRepository::SaveSyncStat(const Context& ctx, std::int64_t id, std::int64_t member_count,
                                           std::string_view last_sync_at) {
  // Replaces the count and time outright; it does not add to the stored count.
  return db_
      ->Exec(ctx, "UPDATE agent_accounts SET member_count = ?, last_sync_at = ? WHERE id = ?",
             {member_count, trimmed(last_sync_at), id})
      .err;
}

Error AgentAccountRepository::Delete(const Context& ctx, std::int64_t id) {
  auto r = db_->Exec(ctx, "DELETE FROM agent_accounts WHERE id = ?", {id});
  if (!r.ok()) return r.err;
  // Zero rows affected is reported as an error naming the id, so deleting a missing login fails.
  if (r.value.rows_affected == 0) return Error::New("代理账号不存在（id=" + std::to_string(id) + "）");
  return Error();
}

}  // namespace vo28::repo
