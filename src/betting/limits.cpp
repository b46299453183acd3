/*
 * Keeps a betting round within the account's amount limit, which is the per-issue cap setting or
 * the account's quota, whichever is smaller. betAmountLimitOf picks the limit, and the check
 * functions refuse an over-limit total. The fit functions scale a round down by the factor
 * limit/sum when the scale-to-limit setting allows it. Money is held as Cents, where 100 is one
 * unit, and scaling floors each amount to the cent.
 */
#include <fmt/format.h>

#include "betting/steps.h"
#include "core/format.h"
#include "model/issue.h"
#include "repo/app_setting.h"

namespace vo28::betting {
namespace {

using i128 = __int128;

// The scale factor L / S as a fraction, when S exceeds L (in whole cents, which is what an
// excess of more than 0.001 means for amounts kept to the cent).
struct Factor {
  Cents num = 1;
  Cents den = 1;
  bool scales = false;
};

// Scales only when both values are positive and the sum is above the limit; otherwise it returns
// the default factor 1/1 with scales false.
Factor factorOf(Cents sum, Cents limit) {
  if (limit > 0 && sum > 0 && sum > limit) return {limit, sum, true};
  return {};
}

// floor(a × L / S) to the cent; 0 for a scaled amount of 0 or less.
Cents scaleAmount(Cents a, const Factor& f) {
  if (a <= 0) return 0;
  // Example: a = 1000, L = 2000, S = 3000 gives floor(666.67) = 666, so 10.00 becomes 6.66.
  return ScaleCentsFloor(a, f.num, f.den);
}

// The factor as a percentage with two decimals ("66.67").
std::string percentText(const Factor& f) {
  // The 128-bit product keeps num × 10000 from overflowing. For 2000/3000, (20000000 + 1500) /
  // 3000 = 6667, printed as "66.67"; adding half the denominator rounds to nearest.
  i128 p = static_cast<i128>(f.num) * 10000;
  Cents hundredths = static_cast<Cents>((p + f.den / 2) / f.den);
  return FormatCents(hundredths);
}

}  // namespace

Cents sumBetItems(const std::vector<api::ConfirmBetItem>& items) {
  Cents s = 0;
  for (const auto& it : items) {
    auto a = ParseCents(it.Amount);
    // Unparseable and non-positive amounts add nothing to the sum.
    if (a && *a > 0) s += *a;
  }
  return s;
}

BetLimit betAmountLimitOf(std::optional<Cents> cap, std::optional<Cents> quota) {
  if (cap && *cap <= 0) cap.reset();
  // The quota wins only when it is positive and strictly below the cap, or when there is no cap.
  // Cap 500 and quota 300 give the quota 300; equal values keep the cap.
  if (quota && *quota > 0 && (!cap || *cap > *quota)) return {std::string(kLimitSourceQuota), *quota};
  if (cap) return {std::string(kLimitSourceCap), *cap};
  return {};
}

LimitCheck checkBetTotalAgainst(Cents total, bool simulated, const BetLimit& limit) {
  // Empty, simulated and unlimited rounds always pass, as does a total equal to the limit.
  if (total <= 0 || simulated || limit.limit <= 0) return {};
  if (total <= limit.limit) return {};
  if (limit.source == kLimitSourceCap) {
    return {false, fmt::format("本轮金额 {} 超过单期总额上限 {}（系统配置 → 投注风控 可调整）", FormatCents(total),
                               FormatCents(limit.limit))};
  }
  return {false, fmt::format("本轮金额 {} 超过账号可用额度 {}", FormatCents(total), FormatCents(limit.limit))};
}

FitMapResult fitBetAmountMapTo(const std::map<std::string, Cents>& amounts, const BetLimit& limit,
                               bool scaleEnabled) {
  Cents sum = 0;
  for (const auto& [code, a] : amounts) sum += a;
  Factor f = factorOf(sum, limit.limit);
  // The map comes back unchanged, with an empty message, when it is within the limit or scaling is
  // off.
  if (!f.scales || !scaleEnabled) return {amounts, {}};
  std::map<std::string, Cents> out;
  Cents newSum = 0;
  for (const auto& [code, a] : amounts) {
    Cents v = scaleAmount(a, f);
    // A positive amount scaled below 1 cannot be bet: leave the map as it is, and the limit
    // check refuses the batch.
    if (a > 0 && v < 100) return {amounts, {}};
    // Non-positive amounts are kept as 0.
    out[code] = v;
    newSum += v;
  }
  return {std::move(out), fmt::format("本轮金额 {} 超过限额 {}，已按 {}% 等比缩放下单（缩后合计 {}）",
                                      FormatCents(sum), FormatCents(limit.limit), percentText(f),
                                      FormatCents(newSum))};
}

FitItemsResult fitBetItemsTo(const std::vector<api::ConfirmBetItem>& items, const FloorFn& floor,
                             const BetLimit& limit, bool scaleEnabled) {
  const Cents sum = sumBetItems(items);
  Factor f = factorOf(sum, limit.limit);
  if (!f.scales || !scaleEnabled) return {items, {}, false};
  auto floorOf = [&](std::string_view code) -> Cents {
    // Floors come from the callback by normalized code and are never below 100, one whole unit.
    Cents fl = floor ? floor(ToUpperASCII(TrimSpace(code))) : 100;
    return fl <= 100 ? 100 : fl;
  };
  for (const auto& it : items) {
    Cents a = ParseCents(it.Amount).value_or(0);
    if (a <= 0) continue;
    Cents fl = floorOf(it.KeyCode);
    // The exact scaled amount (a × L / S, not yet cut to the cent) against the floor.
    if (static_cast<i128>(fl) * f.den > static_cast<i128>(a) * f.num) {
      return {items,
              fmt::format("本轮金额 {} 超过限额 {}，但按额度缩放会低于设置的最小金额 {}（{}），本期跳过；"
                          "请调低金额区间或提高账号额度",
                          FormatCents(sum), FormatCents(limit.limit), FormatCents(fl), TrimSpace(it.KeyCode)),
              true};
    }
  }
  std::vector<api::ConfirmBetItem> out;
  out.reserve(items.size());
  Cents newSum = 0;
  for (const auto& it : items) {
    Cents a = ParseCents(it.Amount).value_or(0);
    // max(scaled, floor) keeps every item at or above its floor.
    Cents v = std::max(scaleAmount(a, f), floorOf(it.KeyCode));
    newSum += v;
    out.push_back({FormatCents(v), it.KeyCode, it.Odds});
  }
  return {std::move(out),
          fmt::format("本轮金额 {} 超过限额 {}，已按 {}% 等比缩放下单（缩后合计 {}，未低于设置的最小金额）",
                      FormatCents(sum), FormatCents(limit.limit), percentText(f), FormatCents(newSum)),
          false};
}

Result<std::optional<Cents>> BetSteps::readCap(const Context& ctx) {
  if (!settings_) return std::optional<Cents>{};
  auto v = settings_->Get(ctx, "bet_max_total_per_issue");
  // A read error goes back to the caller; a missing store means no cap.
  if (!v.ok()) return v.err;
  return ParseCents(v.value);
}

BetLimit BetSteps::betAmountLimit(const Context& ctx, const model::Account& account) {
  auto cap = readCap(ctx);  // an unreadable setting is no cap
  return betAmountLimitOf(cap.ok() ? cap.value : std::nullopt, ParseCents(account.QuotaAmount));
}

bool BetSteps::betScaleToLimitEnabled(const Context& ctx) {
  if (!settings_) return true;
  auto v = settings_->Get(ctx, "bet_scale_to_limit");
  if (!v.ok()) return true;
  const std::string s = ToLowerASCII(TrimSpace(v.value));
  // Scaling stays on unless the setting is one of these off words; an unreadable setting counts as
  // on.
  return !(s == "0" || s == "no" || s == "off" || s == "false" || s == "关闭");
}

LimitCheck BetSteps::checkBetTotalLimit(const Context& ctx, Cents total, const model::Account& account) {
  if (total <= 0 || model::betEnvIsSim(account.BetEnv)) return {};
  return checkBetTotalAgainst(total, false, betAmountLimit(ctx, account));
}

LimitCheck BetSteps::checkBetTotalLimit(const Context& ctx, const model::Account& account,
                                        std::string_view lotteryType, std::string_view issue, Cents batch,
                                        Cents sentThisCall) {
  if (batch <= 0 || model::betEnvIsSim(account.BetEnv)) return {};
  auto capRead = readCap(ctx);  // an unreadable setting is no cap
  std::optional<Cents> cap = capRead.ok() ? capRead.value : std::nullopt;
  if (cap && *cap <= 0) cap.reset();
  std::optional<Cents> quota = ParseCents(account.QuotaAmount);
  if (quota && *quota <= 0) quota.reset();
  if (!cap && !quota) return {};

  LimitCheck capCheck, quotaCheck;
  if (cap) {
    Cents claimed = sentThisCall;  // without a store only this call is known
    if (db_) {
      // The cap counts everything the ledger holds for this account, lottery type and issue, plus
      // the batch. A failed ledger read refuses the round.
      auto sent = SendLedger(db_).SentItems(ctx, account.ID, lotteryType, issue, "");
      if (!sent.ok()) return {false, fmt::format("读取本期已下注金额失败，本轮不下单: {}", sent.err.message())};
      claimed = 0;
      for (const auto& it : sent.value) claimed += it.Amount > 0 ? it.Amount : 0;
    }
    capCheck = checkBetTotalAgainst(claimed + batch, false, {std::string(kLimitSourceCap), *cap});
  }
  if (quota) {
    // The quota counts only what this call has sent plus the batch, not earlier sends within the
    // issue.
    quotaCheck = checkBetTotalAgainst(sentThisCall + batch, false, {std::string(kLimitSourceQuota), *quota});
  }
  // When both checks fail, the message comes from the limit betAmountLimitOf would pick, so cap
  // 1000 and quota 800 report the quota.
  if (!capCheck.ok && !quotaCheck.ok) return betAmountLimitOf(cap, quota).source == kLimitSourceQuota ? quotaCheck : capCheck;
  // Otherwise the failing check is returned. When both pass, the quota check is returned, which is
  // a default pass when there is no quota.
  return capCheck.ok ? quotaCheck : capCheck;
}

FitMapResult BetSteps::fitBetAmountMap(const Context& ctx, const std::map<std::string, Cents>& amounts,
                                       const model::Account& account) {
  return fitBetAmountMapTo(amounts, betAmountLimit(ctx, account), betScaleToLimitEnabled(ctx));
}

FitItemsResult BetSteps::fitBetItemsRespectingFloor(const Context& ctx, const std::vector<api::ConfirmBetItem>& items,
                                                    const FloorFn& floor, const model::Account& account) {
  // Simulated accounts are never scaled.
  if (model::betEnvIsSim(account.BetEnv)) return {items, {}, false};
  return fitBetItemsTo(items, floor, betAmountLimit(ctx, account), betScaleToLimitEnabled(ctx));
}

}  // namespace vo28::betting
