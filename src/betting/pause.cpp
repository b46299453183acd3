/*
 * Keeps a pause reason per account as an app setting named kPauseReasonPrefix plus the account id,
 * and resets an account's betting plan. Setting a reason stamps it with the Beijing hour and
 * minute. Clearing writes an empty value, which loadBetPauseReasons skips; that loader reads the
 * keys straight from the app_settings table. PlanReset::resetAccountBettingPlan first blanks the
 * plan-state settings and drops the gate and risk caches. It then voids unsettled real and
 * simulated orders, logs the counts when any were voided, and asks the host to refresh the current
 * issue.
 */
#include "betting/pause.h"

#include <fmt/format.h>

#include <charconv>

#include "clock/clock.h"
#include "core/format.h"
#include "db/db.h"

namespace vo28::betting {

namespace {
// For id 42 the key is "bet_pause_reason:42".
std::string pauseKey(std::int64_t id) { return std::string(kPauseReasonPrefix) + std::to_string(id); }
}  // namespace

void setBetPauseReason(const Context& ctx, repo::AppSettingRepository* settings, std::int64_t id,
                       std::string_view reason) {
  auto r = TrimSpace(reason);
  if (!settings || id <= 0 || r.empty()) return;
  // With reason "余额不足" at 09:05 Beijing time, the stored value is "余额不足@09:05".
  auto c = clock::InBeijing(clock::Now());
  (void)settings->Set(ctx, pauseKey(id), fmt::format("{}@{:02d}:{:02d}", r, c.hour, c.minute));
}

// The key is blanked rather than deleted; the loader treats a blank value as no reason.
void clearBetPauseReason(const Context& ctx, repo::AppSettingRepository* settings, std::int64_t id) {
  if (!settings || id <= 0) return;
  (void)settings->Set(ctx, pauseKey(id), "");
}

std::map<std::int64_t, std::string> loadBetPauseReasons(const Context& ctx, db::DB* db) {
  std::map<std::int64_t, std::string> out;
  if (!db) return out;
  auto rows = db->Query(ctx, "SELECT key, value FROM app_settings WHERE key LIKE 'bet_pause_reason:%'");
  if (!rows.ok()) return out;
  while (rows.value.Next()) {
    auto value = std::string(TrimSpace(rows.value.Text(1)));
    if (value.empty()) continue;
    auto keyText = rows.value.Text(0);
    auto key = TrimSpace(keyText);
    if (!key.starts_with(kPauseReasonPrefix)) continue;
    key.remove_prefix(kPauseReasonPrefix.size());
    std::int64_t id = 0;
    // The whole remainder after the prefix must parse as a positive integer, so
    // "bet_pause_reason:12x" and "bet_pause_reason:0" are skipped. When two keys trim to the same
    // id, the row read later overwrites the earlier one.
    auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (ec != std::errc() || p != key.data() + key.size() || id <= 0) continue;
    out[id] = value;
  }
  return out;
}

void PlanReset::clearBetPlansForAccount(const Context& ctx, std::int64_t id) {
  if (id <= 0) return;
  if (settings_) {
    const std::string sid = std::to_string(id);
    // The keys are blanked, not deleted. The delay-gate and risk caches below are dropped even
    // when there is no settings store.
    for (const std::string& key :
         {"martingale_state:" + sid + ":martingale", "martingale_state:" + sid + ":openmap",
          "martingale_state:" + sid + ":lhmap", "martingale_state:" + sid, "mv_last_bet_issue:" + sid,
          "tg_last_bet_issue:" + sid, "agent_member_bet_progress:" + sid}) {
      (void)settings_->Set(ctx, key, "");
    }
  }
  gate_.ForgetAccount(id);
  risk_.ForgetCaches(id);
}

std::pair<std::int64_t, std::int64_t> PlanReset::voidUnsettledOrdersForAccount(const Context& ctx, std::int64_t id) {
  if (!db_ || id <= 0) return {0, 0};
  std::int64_t real = 0, sim = 0;
  // A real order is voided only if its env is not one of the simulated labels and no draw with a
  // non-blank result exists for the same account, type and issue. The issue matches by equal text
  // or equal integer value, so order issue "0123" matches draw "123". A blank env counts as real,
  // and orders already voided are left alone.
  auto r = db_->Exec(
      ctx,
      "UPDATE ai_auto_bet_orders SET voided = 1 WHERE account_id = ? AND COALESCE(voided, 0) = 0 "
      "AND LOWER(TRIM(COALESCE(bet_env, ''))) NOT IN ('sim', '模拟', '模拟投注') "
      "AND NOT EXISTS (SELECT 1 FROM lottery_draws d WHERE d.account_id = ai_auto_bet_orders.account_id "
      "AND UPPER(TRIM(d.lottery_type)) = UPPER(TRIM(ai_auto_bet_orders.lottery_type)) "
      "AND (d.issue = ai_auto_bet_orders.issue OR (TRIM(d.issue) <> '' AND TRIM(ai_auto_bet_orders.issue) <> '' "
      "AND CAST(TRIM(d.issue) AS INTEGER) = CAST(TRIM(ai_auto_bet_orders.issue) AS INTEGER))) "
      "AND TRIM(COALESCE(d.open_result, '')) <> '')",
      {id});
  // A failure is logged and the real count stays 0. The simulated records are still voided after
  // it.
  if (r.ok()) {
    real = r.value.rows_affected;
  } else {
    host_.Log(fmt::format("停止投注: 作废真实未结注单失败 id={} err={}", id, r.err.message()));
  }
  // A simulated record counts as unsettled while its trimmed hit_status is blank.
  auto s = db_->Exec(ctx,
                     "UPDATE sim_bet_records SET voided = 1 WHERE account_id = ? AND COALESCE(voided, 0) = 0 "
                     "AND TRIM(COALESCE(hit_status, '')) = ''",
                     {id});
  if (s.ok()) {
    sim = s.value.rows_affected;
  } else {
    host_.Log(fmt::format("停止投注: 作废模拟未结注单失败 id={} err={}", id, s.err.message()));
  }
  return {real, sim};
}

void PlanReset::resetAccountBettingPlan(const Context& ctx, std::int64_t id, std::string_view label) {
  if (id <= 0) return;
  clearBetPlansForAccount(ctx, id);
  auto [real, sim] = voidUnsettledOrdersForAccount(ctx, id);
  // The log line appears only when something was voided; the refresh request is always sent.
  if (real > 0 || sim > 0) {
    host_.Log(fmt::format("{}: id={} 已作废本地未结注单（真实 {} 笔 / 模拟 {} 笔），未结面板不再显示", label, id, real, sim));
  }
  host_.RequestCurrentIssueRefresh();
}

}  // namespace vo28::betting
