/*
 * Maps accounts table rows to model::Account and back, revealing protected columns on read and
 * protecting them on write. Every read shares one SELECT whose COALESCE defaults match those
 * Insert writes for blank fields, and scanAccount reads its columns by position in that order.
 * GetByIDCached adds a per-id copy guarded by a mutex and keyed by the row version from the
 * database's change tracking, which the constructor turns on for this table.
 */
#include "repo/account.h"

#include "clock/clock.h"
#include "core/format.h"
#include "db/db.h"
#include "repo/protected.h"

namespace vo28::repo {

namespace {

// Column positions here must match the indexes in scanAccount; a blank bet mode, bet status or bet
// environment reads as random_bet, idle or real.
constexpr const char* kSelect =
    "SELECT id, username, password, url, COALESCE(lottery_type, 'JND282'), COALESCE(pan, 'A'), "
    "COALESCE(NULLIF(TRIM(bet_mode), ''), 'random_bet'), COALESCE(token, ''), COALESCE(cf_bm, ''), "
    "COALESCE(proxy, ''), COALESCE(browser_cookie, ''), COALESCE(browser_ua, ''), COALESCE(member_logout_id, ''), "
    "COALESCE(quota_amount, ''), COALESCE(unsettled_amount, ''), COALESCE(query_result, ''), "
    "COALESCE(query_at, ''), COALESCE(connection_status, ''), COALESCE(NULLIF(TRIM(bet_status), ''), 'idle'), "
    "COALESCE(NULLIF(TRIM(bet_env), ''), 'real'), COALESCE(stop_loss_real, ''), COALESCE(stop_profit_real, ''), "
    "COALESCE(stop_loss_sim, ''), COALESCE(stop_profit_sim, ''), COALESCE(random_bet_config, ''), created_at "
    "FROM accounts";

// A protected value that cannot be revealed leaves its field empty and is named in
// a.Unreadable: the account still loads, so one lost key file does not hide every account.
void scanAccount(const db::Rows& r, model::Account& a) {
  a.ID = r.Int(0);
  a.Username = r.Text(1);
  std::string password = r.Text(2);
  a.URL = r.Text(3);
  a.LotteryType = r.Text(4);
  a.Pan = r.Text(5);
  a.BetMode = r.Text(6);
  std::string token = r.Text(7), cfbm = r.Text(8), proxy = r.Text(9), cookie = r.Text(10);
  a.BrowserUA = r.Text(11);
  a.MemberLogoutID = r.Text(12);
  a.QuotaAmount = r.Text(13);
  a.UnsettledAmount = r.Text(14);
  a.QueryResult = r.Text(15);
  a.QueryAt = r.Text(16);
  a.ConnectionStatus = r.Text(17);
  a.BetStatus = r.Text(18);
  a.BetEnv = r.Text(19);
  a.StopLossReal = r.Text(20);
  a.StopProfitReal = r.Text(21);
  a.StopLossSim = r.Text(22);
  a.StopProfitSim = r.Text(23);
  a.RandomBetConfig = r.Text(24);
  // Revealing runs after every column is copied, so an unreadable secret still leaves the other
  // fields filled.
  a.CreatedAt = clock::ParseDBTime(r.Text(25));
  revealOrFlag(a.Password, password, "password", a.Unreadable);
  revealOrFlag(a.Token, token, "token", a.Unreadable);
  revealOrFlag(a.CFBM, cfbm, "cf_bm", a.Unreadable);
  revealOrFlag(a.Proxy, proxy, "proxy", a.Unreadable);
  revealOrFlag(a.BrowserCookie, cookie, "browser_cookie", a.Unreadable);
}

std::string orDefault(std::string_view v, const char* def) {
  std::string_view t = TrimSpace(v);
  return t.empty() ? std::string(def) : std::string(t);
}

}  // namespace

AccountRepository::AccountRepository(db::DB& db, DefaultPlanFn default_plan)
    : db_(&db), default_plan_(default_plan ? std::move(default_plan) : DefaultPlanFn(&model::DefaultRandomBetConfigJSON)) {
  // Registers the table with the change tracking whose row versions GetByIDCached compares.
  db_->Changes().Watch("accounts", true);
}

Result<model::Account> AccountRepository::GetByID(const Context& ctx, std::int64_t id) {
  // Built once on the first call and shared by later calls.
  static const std::string byID = std::string(kSelect) + " WHERE id = ?";
  auto rows = db_->Query(ctx, byID, {id});
  if (!rows.ok()) return rows.err;
  // Keeps a failed iteration, returned as is, apart from an absent row, returned as ErrNoRows.
  if (!rows.value.Next()) return rows.value.Err() ? rows.value.Err() : db::ErrNoRows();
  model::Account a;
  scanAccount(rows.value, a);
  return a;
}

Result<model::Account> AccountRepository::GetByIDCached(const Context& ctx, std::int64_t id) {
  // The version is taken before the read: a write that lands meanwhile moves it, and the
  // copy kept here is read again next time.
  const auto version = db_->Changes().RowVersion("accounts", id);
  {
    std::lock_guard lk(cache_->mu);
    // A hit needs the stored version to equal the one just taken; any other version falls through
    // to a fresh read.
    if (auto it = cache_->rows.find(id); it != cache_->rows.end() && it->second.version == version) {
      return it->second.account;
    }
  }
  static const std::string byID = std::string(kSelect) + " WHERE id = ?";
  auto rows = db_->Query(ctx, byID, {id});
  if (!rows.ok()) return rows.err;
  if (!rows.value.Next()) {
    // A row known to be gone drops its copy; a failed read leaves the cache as it was.
    if (!rows.value.Err()) {
      std::lock_guard lk(cache_->mu);
      cache_->rows.erase(id);
    }
    return rows.value.Err() ? rows.value.Err() : db::ErrNoRows();
  }
  model::Account a;
  scanAccount(rows.value, a);
  std::lock_guard lk(cache_->mu);
  // The entry keeps the version taken before the query, so a write made during it leaves a version
  // that misses next time.
  cache_->rows[id] = Cache::Entry{version, a};
  return a;
}

Result<std::vector<model::Account>> AccountRepository::List(const Context& ctx) {
  auto rows = db_->Query(ctx, std::string(kSelect) + " ORDER BY id DESC");
  if (!rows.ok()) return rows.err;
  std::vector<model::Account> out;
  while (rows.value.Next()) {
    model::Account a;
    scanAccount(rows.value, a);
    out.push_back(std::move(a));
  }
  // Rows read before an iteration error are returned together with that error.
  return {std::move(out), rows.value.Err()};
}

Result<std::int64_t> AccountRepository::Insert(const Context& ctx, const model::Account& a) {
  std::string config(TrimSpace(a.RandomBetConfig));
  // A blank plan, after trimming, is replaced from the default source; a failure there stops the
  // insert before anything is written.
  if (config.empty()) {
    auto def = default_plan_();
    if (!def.ok()) return def.err;
    config = std::move(def.value);
  }
  std::string sealed[5];
  const std::string* plain[5] = {&a.Password, &a.Token, &a.CFBM, &a.Proxy, &a.BrowserCookie};
  // The five secrets are protected in order, and the first failure returns before the INSERT runs.
  for (int i = 0; i < 5; ++i) {
    auto p = protectValue(*plain[i]);
    if (!p.ok()) return p.err;
    sealed[i] = std::move(p.value);
  }
  // bet_mode falls back to random_bet only when empty, while bet status and environment are
  // trimmed and fall back when blank; created_at is the current clock time.
  auto r = db_->Exec(
      ctx,
      "INSERT INTO accounts (username, password, url, lottery_type, pan, bet_mode, token, cf_bm, proxy, "
      "browser_cookie, browser_ua, member_logout_id, quota_amount, unsettled_amount, query_result, query_at, "
      "connection_status, bet_status, bet_env, stop_loss_real, stop_profit_real, stop_loss_sim, stop_profit_sim, "
      "random_bet_config, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {a.Username, sealed[0], a.URL, a.LotteryType, a.Pan, a.BetMode.empty() ? std::string("random_bet") : a.BetMode,
       sealed[1], sealed[2], sealed[3], sealed[4], a.BrowserUA, a.MemberLogoutID, a.QuotaAmount, a.UnsettledAmount,
       a.QueryResult, a.QueryAt, a.ConnectionStatus, orDefault(a.BetStatus, "idle"), orDefault(a.BetEnv, "real"),
       a.StopLossReal, a.StopProfitReal, a.StopLossSim, a.StopProfitSim, config,
       clock::FormatDateTime(clock::Now())});
  if (!r.ok()) return r.err;
  return r.value.last_insert_id;
}

Error AccountRepository::UpdateQueryFields(const Context& ctx, std::int64_t id, std::string_view query_result,
                                           std::string_view quota_amount, std::string_view unsettled_amount,
                                           std::string_view query_at) {
  // The four query fields are written as given, without trimming or protection.
  return db_
      ->Exec(ctx,
             "UPDATE accounts SET query_result = ?, quota_amount = ?, unsettled_amount = ?, query_at = ? WHERE id = ?",
             {query_result, quota_amount, unsettled_amount, query_at, id})
      .err;
}

Error AccountRepository::UpdateRiskLimits(const Context& ctx, std::int64_t id, std::string_view stop_loss_real,
                                          std::string_view stop_profit_real, std::string_view stop_loss_sim,
                                          std::string_view stop_profit_sim) {
  // Limits are stored as the caller gives them; no number check happens here.
  return db_
      ->Exec(ctx,
             "UPDATE accounts SET stop_loss_real = ?, stop_profit_real = ?, stop_loss_sim = ?, stop_profit_sim = ? "
             "WHERE id = ?",
             {stop_loss_real, stop_profit_real, stop_loss_sim, stop_profit_sim, id})
      .err;
}

Error AccountRepository::UpdateProxy(const Context& ctx, std::int64_t id, std::string_view proxy) {
  // The proxy is trimmed before protection, so surrounding whitespace is never stored.
  auto p = protectValue(TrimSpace(proxy));
  if (!p.ok()) return p.err;
  return db_->Exec(ctx, "UPDATE accounts SET proxy = ? WHERE id = ?", {p.value, id}).err;
}

Error AccountRepository::UpdateBrowserSession(const Context& ctx, std::int64_t id, std::string_view cookie,
                                              std::string_view ua) {
  // Only the cookie is protected; the browser user agent is stored trimmed and in plain text.
  auto p = protectValue(TrimSpace(cookie));
  if (!p.ok()) return p.err;
  return db_
      ->Exec(ctx, "UPDATE accounts SET browser_cookie = ?, browser_ua = ? WHERE id = ?",
             {p.value, TrimSpace(ua), id})
      .err;
}

Error AccountRepository::UpdateRandomBetConfig(const Context& ctx, std::int64_t id, std::string_view config) {
  return db_->Exec(ctx, "UPDATE accounts SET random_bet_config = ? WHERE id = ?", {std::string(config), id}).err;
}

}  // namespace vo28::repo
