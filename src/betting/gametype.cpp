/*
 * Works out the game-type value (gt) that an account's bet must carry. It is read from the site's
 * place-bet page, cached in memory per site host, account, lottery type and handicap, and saved as
 * a setting so that a later failed read can fall back to it. resolveBetGT drives the path. The
 * helper functions build the normalized keys, cacheGT writes the cache under betGTMu_, and
 * storedGT reads the saved value.
 */
#include <fmt/format.h>

#include "accounts/answers.h"
#include "betting/steps.h"
#include "core/format.h"
#include "repo/app_setting.h"

namespace vo28::betting {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::string betGTHost(std::string_view base) {
  std::string h = ToLowerASCII(TrimSpace(base));
  if (startsWith(h, "https://")) h.erase(0, 8);
  if (startsWith(h, "http://")) h.erase(0, 7);
  if (!h.empty() && h.back() == '/') h.pop_back();
  return h;
}

std::string betGTCacheKey(std::string_view host, std::int64_t accountId, std::string_view lotteryType,
                          std::string_view pan) {
  std::string k = fmt::format("{}|{}|{}", accountId, ToUpperASCII(TrimSpace(lotteryType)), ToUpperASCII(TrimSpace(pan)));
  // Without a host the key is just "7|JND282|A"; with host "a.com" it becomes "a.com|7|JND282|A".
  if (!host.empty()) k = std::string(host) + "|" + k;
  return k;
}

std::string betGTSettingKey(std::string_view host, std::int64_t accountId, std::string_view lotteryType,
                            std::string_view pan) {
  // No host means no setting key, so the gt is then never persisted or read back.
  if (host.empty()) return {};
  return fmt::format("bet_gt:{}:{}|{}|{}", accountId, host, ToUpperASCII(TrimSpace(lotteryType)),
                     ToUpperASCII(TrimSpace(pan)));
}

void BetSteps::cacheGT(const std::string& key, std::string gt, Nanos ttl) {
  std::lock_guard lk(betGTMu_);
  betGTCache_[key] = GTEntry{std::move(gt), clock_.SteadyNow(), ttl};
}

std::string BetSteps::storedGT(const Context& ctx, const std::string& settingKey) {
  if (settingKey.empty() || !settings_) return {};
  auto v = settings_->Get(ctx, settingKey);
  if (!v.ok()) return {};  // a read error counts as nothing stored
  return std::string(TrimSpace(v.value));
}

std::string BetSteps::resolveBetGT(const Context& ctx, const api::Client* client, std::string_view base,
                                   std::string_view lotteryType, const model::Account& account, std::string_view pan,
                                   const api::RequestOptions& opts) {
  if (!client) return {};
  const std::string host = betGTHost(base);
  const std::string type = ToUpperASCII(TrimSpace(lotteryType));
  const std::string pk = ToUpperASCII(TrimSpace(pan));
  const std::string key = betGTCacheKey(host, account.ID, type, pk);
  const std::string settingKey = betGTSettingKey(host, account.ID, type, pk);
  {
    std::lock_guard lk(betGTMu_);
    auto it = betGTCache_.find(key);
    // An entry is served while it is younger than its own ttl. This includes an empty gt cached
    // after a failure, so a failed read is not retried until kGTFallbackLife has passed.
    if (it != betGTCache_.end() && clock_.SteadyNow() - it->second.at < it->second.ttl) return it->second.gt;
  }

  auto page = api::OpenPlaceBetIndex(*client, ctx, base, type, pk, opts);
  // The page could not be fetched, so the last persisted gt is used and cached for the fallback
  // life. An empty result is logged as skipping this order.
  if (!page.ok()) {
    std::string stored = storedGT(ctx, settingKey);
    cacheGT(key, stored, kGTFallbackLife);
    if (!stored.empty()) {
      host_.logf(fmt::format("自动投注: 读取下注页失败 key={} err={}，沿用上次成功的 gt={}", key, page.err.message(),
                             stored));
    } else {
      host_.logf(fmt::format("自动投注: 读取下注页失败 key={} err={}，且没有可用的历史 gt，本次跳过下单", key,
                             page.err.message()));
    }
    return stored;
  }

  const api::Response& res = page.value;
  std::string gt = api::ParsePlaceBetGameType(res.body);
  if (!gt.empty()) {
    cacheGT(key, gt, kGTFreshLife);
    if (!settingKey.empty() && settings_) (void)settings_->Set(ctx, settingKey, gt);
    host_.logf(fmt::format("自动投注: 站点 gt={}（账号={} #{} 站点={} 盘口={}）；Confirmbet 使用 gt={}", gt,
                           TrimSpace(account.Username), account.ID, host, pk, gt));
    return gt;
  }
  // A login page or a 401/403 means the session is gone. The saved gt is not used here: the empty
  // value is cached and the host marks the account invalid.
  if (accounts::pageLooksLikeLogin(res.body) || res.status == 401 || res.status == 403) {
    host_.markAccountSessionInvalid(account, fmt::format("读取下注页({})返回登录页，会话已失效", key));
    cacheGT(key, "", kGTFallbackLife);
    return {};
  }
  // The page loaded but held no gt, so fall back to the saved value as after a failed request.
  std::string stored = storedGT(ctx, settingKey);
  cacheGT(key, stored, kGTFallbackLife);
  if (!stored.empty()) {
    host_.logf(fmt::format("自动投注: 下注页未解析到 hk6GameType key={} status={} bytes={}，沿用上次成功的 gt={}", key,
                           res.status, res.body.size(), stored));
  } else {
    host_.logf(fmt::format(
        "自动投注: 下注页未解析到 hk6GameType key={} status={} bytes={}，且没有历史 gt，本次跳过下单（请重新连接账号）",
        key, res.status, res.body.size()));
  }
  return stored;
}

}  // namespace vo28::betting
