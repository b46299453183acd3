/*
 * Stores the bets fetched in a pass in the source-order log and tells, for each row, whether it
 * still counts for the current issue. Dedupe keys are computed first and returned even when
 * nothing can be saved. One transaction then prunes old take-ups, inserts each row (ignored if its
 * key is already stored), records this account's take-up and reads back the issue that first took
 * each order up. After the commit, new rows trigger a report refresh and a log line.
 */
#include "follow/source_log.h"

#include <fmt/format.h>

#include "clock/clock.h"
#include "core/format.h"
#include "db/db.h"
#include "follow/host.h"
#include "model/issue.h"

namespace vo28::follow {
namespace {

// Returns an owned copy, so the result outlives the trimmed view.
std::string trim(std::string_view s) { return std::string(TrimSpace(s)); }

// With no host the line is dropped.
void logTo(Host* host, const std::string& line) {
  if (host) host->Log(line);
}

// Conflicts on (source, dedupe_key) are skipped, so refetching the same order adds nothing and is
// not counted as inserted.
constexpr const char* kInsert =
    "INSERT INTO external_bet_orders (source, platform_user_id, account, game_code, issue, local_issue, "
    "order_no, dedupe_key, game_type, play_type, play_subtype, play_path, bet_amount, play_item_rate, "
    "created_at_raw, saved_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(source, dedupe_key) DO NOTHING";

// The first take-up wins: a later pass for another issue cannot replace the stored local_issue.
constexpr const char* kTakeUp =
    "INSERT INTO followed_source_orders (account_id, source, dedupe_key, local_issue, saved_at) "
    "VALUES (?, ?, ?, ?, ?) ON CONFLICT(account_id, source, dedupe_key) DO NOTHING";

constexpr const char* kOwner =
    "SELECT local_issue FROM followed_source_orders WHERE account_id = ? AND source = ? AND dedupe_key = ?";

constexpr const char* kPrune = "DELETE FROM followed_source_orders WHERE account_id = ? AND saved_at < ?";

}  // namespace

// A usable order number gives the key directly, e.g. " 123 " gives "no:123"; an empty or "0"
// number falls back to a composite of user, normalized issue (the row's own, else the platform's)
// and the trimmed fields, with CreatedAtRaw untrimmed.
std::string externalBetDedupeKey(std::int64_t platform_user_id, std::string_view platform_issue,
                                 std::string_view order_no, const ExternalBetRow& row) {
  std::string no = trim(order_no);
  if (!no.empty() && no != "0") return "no:" + no;
  std::string_view issue = TrimSpace(row.Issue).empty() ? platform_issue : std::string_view(row.Issue);
  return fmt::format("k:{}|{}|{}|{}|{}|{}|{}|{}", platform_user_id, model::normalizeIssue(issue),
                     TrimSpace(row.GameType), TrimSpace(row.PlayType), TrimSpace(row.PlaySubtype),
                     TrimSpace(row.BetAmount), row.CreatedAtRaw, TrimSpace(row.PlayPath));
}

// Any other source, empty included, is labeled "全部".
std::string followSourceLabel(std::string_view source) {
  std::string_view s = TrimSpace(source);
  if (s == "tg") return "TG投注";
  if (s == "mv") return "岚峪投注";
  return "全部";
}

SaveOutcome saveExternalBetOrders(const Context& ctx, db::DB* db, Host* host, std::string_view source,
                                  std::int64_t betting_account_id, std::int64_t platform_user_id,
                                  std::string_view account, std::string_view game_code,
                                  std::string_view platform_issue, std::string_view site_issue,
                                  const std::vector<ExternalBetRow>& rows) {
  SaveOutcome out;
  // Rows count here by default, so every early return leaves all of them counted.
  out.counts_here.assign(rows.size(), true);
  for (const auto& r : rows) out.keys.push_back(externalBetDedupeKey(platform_user_id, platform_issue, r.OrderNo, r));
  // Keys are filled before this check, so callers get them even without a database.
  if (!db || rows.empty()) return out;
  const std::string local_issue = model::normalizeIssue(site_issue);
  const std::string src(source);

  auto tx = db->Begin(ctx);
  if (!tx.ok()) {
    logTo(host, fmt::format("跟反报表: 源注单入库失败(开启事务) err={}", tx.err.message()));
    return out;
  }
  auto ins = tx.value.Prepare(kInsert);
  if (!ins.ok()) {
    logTo(host, fmt::format("跟反报表: 源注单入库失败(准备语句) err={}", ins.err.message()));
    tx.value.Rollback();
    return out;
  }
  // One timestamp serves both the prune cutoff and saved_at of every row.
  const clock::Time now = clock::Now();
  const std::string saved_at = clock::FormatDateTime(now);
  // The account's take-ups too old to matter go first (one range of its age index).
  if (auto r = tx.value.Exec(kPrune, {static_cast<long long>(betting_account_id),
                                      clock::FormatDateTime(now.Add(-kTakeUpKeep))});
      !r.ok()) {
    // A failed prune is only logged; the pass goes on.
    logTo(host, fmt::format("跟反报表: 清理过期跟单记录失败 err={}", r.err.message()));
  }
  auto take = tx.value.Prepare(kTakeUp);
  auto owner = tx.value.Prepare(kOwner);
  int inserted = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExternalBetRow& r = rows[i];
    db::Args args{src, static_cast<long long>(platform_user_id), trim(account), trim(game_code),
                  trim(platform_issue), local_issue, trim(r.OrderNo), out.keys[i], trim(r.GameType), trim(r.PlayType),
                  trim(r.PlaySubtype), trim(r.PlayPath), trim(r.BetAmount), trim(r.PlayItemRate),
                  trim(r.CreatedAtRaw), saved_at};
    if (auto e = ins.value.Run(args)) {
      logTo(host, fmt::format("跟反报表: 源注单入库失败 err={}", e.message()));
    } else {
      // sqlite3_changes of the connection tells whether the row was new or ignored.
      auto changed = tx.value.Query("SELECT changes()");
      if (changed.ok() && changed.value.Next() && changed.value.Int(0) > 0) ++inserted;
    }
    // If the take-up statement could not be prepared, no take-up is written and such rows keep
    // counting unless an earlier take-up exists.
    if (take.ok()) {
      if (auto e = take.value.Run({static_cast<long long>(betting_account_id), src, out.keys[i], local_issue,
                                   saved_at})) {
        logTo(host, fmt::format("跟反报表: 跟单记录写入失败 err={}", e.message()));
      }
    }
  }
  // Which issue this account first took each order up for (read before the commit, in the
  // same transaction, so a concurrent pass of the same account cannot slip in between).
  if (owner.ok()) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A row whose lookup cannot be bound keeps counting.
      if (auto e = owner.value.Bind({static_cast<long long>(betting_account_id), src, out.keys[i]})) continue;
      auto step = owner.value.Step();
      if (step.ok() && step.value) {
        std::string stored = model::normalizeIssue(owner.value.Text(0));
        // Only two non-empty, different issues exclude a row; a take-up by this same issue keeps
        // it counted.
        if (!local_issue.empty() && !stored.empty() && stored != local_issue) out.counts_here[i] = false;
      }
    }
    owner.value.Close();
  }
  if (take.ok()) take.value.Close();
  ins.value.Close();
  // On a failed commit `inserted` stays 0, but the counts read inside the transaction are still
  // returned.
  if (auto e = tx.value.Commit()) {
    logTo(host, fmt::format("跟反报表: 源注单入库提交失败 err={}", e.message()));
    tx.value.Rollback();
    return out;
  }
  out.inserted = inserted;
  // Nothing is refreshed or logged when every row was already stored.
  if (inserted > 0) {
    if (host) host->ScheduleFollowReportRefresh();
    logTo(host, fmt::format("跟反报表: 已记录 {} 源注单 {} 条（用户={} 期号={}）", followSourceLabel(source), inserted,
                            platform_user_id, TrimSpace(platform_issue)));
  }
  return out;
}

}  // namespace vo28::follow
