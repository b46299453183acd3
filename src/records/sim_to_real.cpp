/*
 * Decides, for each simulated account reported by a statistics pass, whether its loss has reached
 * the threshold stored in app settings. If it has, the account is switched to real betting and its
 * runner is restarted. A per-account settings mark records either a switch made at a given
 * threshold or the time the operator declined, and it is checked before any question or write.
 * Check lines are throttled per account under logMu_.
 */
#include "records/sim_to_real.h"

#include <fmt/format.h>

#include <cmath>

#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"
#include "records/stats_window.h"
#include "repo/account.h"
#include "repo/app_setting.h"

namespace vo28::records {

std::string simToRealSwitchedKey(std::int64_t accountId) { return fmt::format("sim_to_real_switched:{}", accountId); }

std::string shortestG(double v) {
  // Below one million, and for non-finite values, fmt's shortest text is kept, e.g. 12.5 gives
  // "12.5".
  if (!std::isfinite(v) || std::fabs(v) < 1e6) return fmt::format("{}", v);
  const bool neg = v < 0;
  std::string s = fmt::format("{}", std::fabs(v));  // shortest round-trip digits
  std::string digits;
  int exp10 = 0;
  if (auto e = s.find_first_of("eE"); e != std::string::npos) {
    for (char c : s.substr(0, e)) {
      if (c >= '0' && c <= '9') digits += c;
    }
    exp10 = std::stoi(s.substr(e + 1));
  } else {
    auto dot = s.find('.');
    std::string intPart = s.substr(0, dot);
    digits = intPart + (dot == std::string::npos ? "" : s.substr(dot + 1));
    // Without an exponent, the decimal exponent is the integer part's length minus one: 1500000
    // gives digits "1500000" and exponent 6.
    exp10 = static_cast<int>(intPart.size()) - 1;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string m = digits.substr(0, 1);
  if (digits.size() > 1) m += "." + digits.substr(1);
  // After trailing zeros are dropped, 1500000 becomes mantissa "1.5" and text "1.5e+06".
  return fmt::format("{}{}e{}{:02d}", neg ? "-" : "", m, exp10 < 0 ? '-' : '+', std::abs(exp10));
}

std::string thresholdText(Cents c) { return FormatCentsTrim(c); }

namespace {

// Why the account must not be switched now; empty when it may.
std::string notSwitchable(const model::Account& a) {
  if (!model::betEnvIsSim(a.BetEnv)) return fmt::format("投注环境已是 {}", TrimSpace(a.BetEnv));
  if (TrimSpace(a.BetStatus) != "running") return fmt::format("投注状态已变为 {}", TrimSpace(a.BetStatus));
  return {};
}

}  // namespace

Cents SimToReal::simToRealThreshold(const Context& ctx) {
  // Any failure to read or parse the setting returns 0, which maybeSwitchSimToReal never treats as
  // reached.
  if (!settings_) return 0;
  auto v = settings_->Get(ctx, kSimToRealAmountKey);
  if (!v.ok()) return 0;
  auto c = ParseCents(v.value);
  if (!c || *c <= 0) return 0;
  return *c;
}

bool SimToReal::simToRealAuto(const Context& ctx) {
  if (!settings_) return false;
  auto v = settings_->Get(ctx, kSimToRealAutoKey);
  return v.ok() && TrimSpace(v.value) == "1";
}

Error SimToReal::upsert(const Context& ctx, std::string_view key, std::string_view value) {
  if (!settings_) return Error::New("DB未初始化");
  return settings_->Set(ctx, key, value);
}

void SimToReal::logSimToRealCheck(std::int64_t accountId, std::string_view username, bool autoMode,
                                  std::string_view verdict, Cents profit, Cents threshold) {
  {
    std::lock_guard lk(logMu_);
    auto now = clock_.SteadyNow();
    auto it = logAt_.find(accountId);
    // Measured on the steady clock, so changing the wall clock neither silences nor repeats the
    // line.
    if (it != logAt_.end() && now - it->second < std::chrono::seconds(60)) return;
    logAt_[accountId] = now;
  }
  host_.logf(fmt::format("模拟转真实: 检查 id={} 账号={} 模拟盈亏={} 阈值={} 自动={} → {}", accountId,
                         TrimSpace(username), FormatCents(profit), FormatCents(threshold), autoMode, verdict));
}

void SimToReal::maybeSwitchSimToReal(const Context& ctx, std::int64_t accountId, std::string_view username,
                                     Cents profit) {
  const Cents threshold = simToRealThreshold(ctx);
  bool autoMode = simToRealAuto(ctx);
  // Profit is negative for a loss: with a threshold of 50000 cents, a profit of -50000 reaches it
  // and -49999 does not.
  const bool reached = threshold > 0 && profit <= -threshold;
  logSimToRealCheck(accountId, username, autoMode, reached ? "已达阈值" : "未达阈值", profit, threshold);
  if (!reached || !accounts_) return;
  auto acc = accounts_->GetByID(ctx, accountId);
  if (!acc.ok()) return;
  if (!model::betEnvIsSim(acc.value.BetEnv)) return;
  // Only a running account goes on betting after the switch; a paused or idle one is left
  // alone, whatever its loss.
  if (TrimSpace(acc.value.BetStatus) != "running") return;
  autoMode = simToRealAuto(ctx);
  const std::string key = simToRealSwitchedKey(accountId);
  std::string mark;
  if (settings_) {
    auto m = settings_->Get(ctx, key);
    if (m.ok()) mark = std::string(TrimSpace(m.value));
  }
  const double thr = CentsToDouble(threshold);
  // "1", or "1:" plus the current threshold's shortest text, means the account was already
  // switched at this threshold, e.g. "1:100" for 100.00. A mark left at another threshold does not
  // stop the check.
  if (mark == "1" || mark == "1:" + shortestG(thr)) return;
  // In asking mode, a mark holding a UTC time is a recorded No; automatic mode ignores it.
  if (!autoMode && !mark.empty()) {
    if (auto at = parseUTCText(mark)) {
      auto nowUnix = std::chrono::duration_cast<std::chrono::seconds>(clock_.WallNow().time_since_epoch()).count();
      // That No holds for 1800 seconds; a mark that does not read as a UTC time gives no pause.
      if (nowUnix - *at < 30 * 60) return;
    }
  }
  const std::string user(TrimSpace(username));
  host_.logf(fmt::format("模拟转真实: 检查 id={} 账号={} 模拟盈亏={} 阈值={} 自动={} → 满足条件，开始切换", accountId,
                         user, FormatCents(profit), FormatCents(threshold), autoMode));
  const std::string loss = FormatCents(-profit);
  if (!autoMode) {
    // Without a window nothing is asked and no mark is written, so the next pass checks again.
    if (!host_.windowExists()) return;
    auto yes = host_.askYesNo(ctx, "模拟亏损已达阈值",
                              fmt::format("账号 {} 当天模拟亏损已达 {} 元（阈值 {}）。\n\n是否切换到真实环境？", user,
                                          loss, FormatCents(threshold)));
    // No answer at all counts as No: the current time becomes the mark.
    if (!yes || !*yes) {
      auto nowUnix = std::chrono::duration_cast<std::chrono::seconds>(clock_.WallNow().time_since_epoch()).count();
      (void)upsert(ctx, key, utcText(nowUnix));
      return;
    }
  }
  if (!db_) return;
  // The question may have been open for minutes: the operator may have paused, ended or
  // switched the account meanwhile. Real money goes out only for an account that is still
  // simulated and still running; the write itself holds the same condition, so a pause that
  // lands between this read and the write is not overridden either.
  auto now = accounts_->GetByID(ctx, accountId);
  if (!now.ok()) {
    host_.logf(fmt::format("模拟转真实: id={} 切换前重读账号失败 err={}，本次不切换", accountId, now.err.message()));
    return;
  }
  if (auto why = notSwitchable(now.value); !why.empty()) {
    host_.logf(fmt::format("模拟转真实: id={} 账号={} {}，本次不切换", accountId, user, why));
    return;
  }
  // The WHERE clause repeats both conditions and lists the stored spellings of a simulated
  // environment, so the write happens only if they still hold at that instant.
  auto r = db_->Exec(ctx,
                     "UPDATE accounts SET bet_env = 'real' WHERE id = ? AND TRIM(bet_status) = 'running' AND "
                     "LOWER(TRIM(COALESCE(bet_env, ''))) IN ('sim', '模拟', '模拟投注')",
                     {accountId});
  if (r.err) {
    host_.logf(fmt::format("模拟转真实: id={} 写环境失败 err={}", accountId, r.err.message()));
    return;
  }
  // Zero rows means the account changed between the read and the write.
  if (r.value.rows_affected == 0) {
    host_.logf(fmt::format("模拟转真实: id={} 账号={} 账号状态已变化（不再是运行中的模拟账号），本次不切换", accountId,
                           user));
    return;
  }
  (void)upsert(ctx, key, "1:" + shortestG(thr));
  // Betting restarts from a fresh read of the row, which now carries the real environment.
  host_.stopBetRunner(accountId);
  host_.logf(fmt::format("模拟转真实: id={} 账号={} 当天模拟亏损 {}（阈值 {}），已切换到真实环境，正在自动重启投注",
                         accountId, user, loss, FormatCents(threshold)));
  auto again = accounts_->GetByID(ctx, accountId);
  if (!again.ok()) {
    host_.logf(
        fmt::format("模拟转真实: id={} 重读账号失败 err={}（请手动点开始投注）", accountId, again.err.message()));
  } else if (TrimSpace(again.value.BetStatus) != "running" || model::betEnvIsSim(again.value.BetEnv)) {
    // Paused, ended or set back while its runner was being stopped: it stays as the operator
    // left it.
    host_.logf(fmt::format("模拟转真实: id={} 账号={} 切换后账号已被改动（环境={} 状态={}），不自动重启投注", accountId,
                           user, TrimSpace(again.value.BetEnv), TrimSpace(again.value.BetStatus)));
  } else if (auto e = host_.startBetting(again.value)) {
    host_.logf(fmt::format("模拟转真实: id={} 自动重启投注失败 err={}（请手动点开始投注）", accountId, e.message()));
  }
  host_.requestReloadAccounts();
  if (host_.windowExists()) {
    host_.infoBox(
        "已切换到真实环境",
        fmt::format("账号 {} 已达到模拟亏损 {}（阈值 {}），已切到「真实投注」并自动继续。\n\n请确认站点额度充足。",
                    user, loss, FormatCents(threshold)));
  }
}

}  // namespace vo28::records
