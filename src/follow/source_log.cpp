#include "follow/source_log.h"

#include <fmt/format.h>

#include "clock/clock.h"
#include "core/format.h"
#include "db/db.h"
#include "follow/host.h"
#include "model/issue.h"

namespace vo28::follow {
namespace {

std::string trim(std::string_view s) { return std::string(TrimSpace(s)); }

void logTo(Host* host, const std::string& line) {
  if (host) host->Log(line);
}

constexpr const char* kInsert =
    "INSERT INTO external_bet_orders (source, platform_user_id, account, game_code, issue, local_issue, "
    "order_no, dedupe_key, game_type, play_type, play_subtype, play_path, bet_amount, play_item_rate, "
    "created_at_raw, saved_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(source, dedupe_key) DO NOTHING";

constexpr const char* kOwner = "SELECT local_issue FROM external_bet_orders WHERE source = ? AND dedupe_key = ?";

}  // namespace

std::string externalBetDedupeKey(std::int64_t platform_user_id, std::string_view platform_issue,
                                 std::string_view order_no, const ExternalBetRow& row) {
  std::string no = trim(order_no);
  if (!no.empty() && no != "0") return "no:" + no;
  return fmt::format("k:{}|{}|{}|{}|{}|{}|{}|{}", platform_user_id, model::normalizeIssue(platform_issue),
                     TrimSpace(row.GameType), TrimSpace(row.PlayType), TrimSpace(row.PlaySubtype),
                     TrimSpace(row.BetAmount), row.CreatedAtRaw, TrimSpace(row.PlayPath));
}

std::string followSourceLabel(std::string_view source) {
  std::string_view s = TrimSpace(source);
  if (s == "tg") return "TG投注";
  if (s == "mv") return "岚峪投注";
  return "全部";
}

SaveOutcome saveExternalBetOrders(const Context& ctx, db::DB* db, Host* host, std::string_view source,
                                  std::int64_t platform_user_id, std::string_view account,
                                  std::string_view game_code, std::string_view platform_issue,
                                  std::string_view site_issue, const std::vector<ExternalBetRow>& rows) {
  SaveOutcome out;
  out.counts_here.assign(rows.size(), true);
  if (!db || rows.empty()) return out;
  const std::string local_issue = model::normalizeIssue(site_issue);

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
  auto owner = tx.value.Prepare(kOwner);
  const std::string saved_at = clock::FormatDateTime(clock::Now());
  int inserted = 0;
  std::vector<std::string> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExternalBetRow& r = rows[i];
    keys[i] = externalBetDedupeKey(platform_user_id, platform_issue, r.OrderNo, r);
    db::Args args{std::string(source), static_cast<long long>(platform_user_id), trim(account), trim(game_code),
                  trim(platform_issue), local_issue, trim(r.OrderNo), keys[i], trim(r.GameType), trim(r.PlayType),
                  trim(r.PlaySubtype), trim(r.PlayPath), trim(r.BetAmount), trim(r.PlayItemRate),
                  trim(r.CreatedAtRaw), saved_at};
    if (auto e = ins.value.Run(args)) {
      logTo(host, fmt::format("跟反报表: 源注单入库失败 err={}", e.message()));
      continue;
    }
    // sqlite3_changes of the connection tells whether the row was new or ignored.
    auto changed = tx.value.Query("SELECT changes()");
    if (changed.ok() && changed.value.Next() && changed.value.Int(0) > 0) ++inserted;
  }
  // Which issue each order was first taken up for (read before the commit, in the same
  // transaction, so a concurrent writer of the same order cannot slip in between).
  if (owner.ok()) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (auto e = owner.value.Bind({std::string(source), keys[i]})) continue;
      auto step = owner.value.Step();
      if (step.ok() && step.value) {
        std::string stored = model::normalizeIssue(owner.value.Text(0));
        if (!local_issue.empty() && !stored.empty() && stored != local_issue) out.counts_here[i] = false;
      }
    }
    owner.value.Close();
  }
  ins.value.Close();
  if (auto e = tx.value.Commit()) {
    logTo(host, fmt::format("跟反报表: 源注单入库提交失败 err={}", e.message()));
    tx.value.Rollback();
    return out;
  }
  out.inserted = inserted;
  if (inserted > 0) {
    if (host) host->ScheduleFollowReportRefresh();
    logTo(host, fmt::format("跟反报表: 已记录 {} 源注单 {} 条（用户={} 期号={}）", followSourceLabel(source), inserted,
                            platform_user_id, TrimSpace(platform_issue)));
  }
  return out;
}

}  // namespace vo28::follow
