/*
 * Places follow bets for one account and one member-site issue. PlaceOne dispatches to placeMV or
 * placeTG, which read API settings and enabled users, fetch each user's open orders in a batch
 * request with single-user fallbacks, keep the current issue's orders, record them through
 * saveExternalBetOrders, and aggregate the ones counted here into a per-code target in a Pass.
 * placeTarget subtracts what progress and send records show as already placed, fits the rest to
 * the cap and quota, then records simulated bets or sends a real ConfirmBet and advances progress.
 * ExternalBatchLog holds state across passes to shorten repeated batch answers.
 */
#include "follow/runner.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/site_client.h"
#include "api/keycodes.h"
#include "api/platform_client.h"
#include "betting/recording.h"
#include "betting/trigger.h"
#include "clock/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "follow/aggregate.h"
#include "follow/helpers.h"
#include "follow/host.h"
#include "follow/progress.h"
#include "follow/source_log.h"
#include "model/issue.h"
#include "plans/random_picks.h"
#include "records/sim_records.h"
#include "repo/app_setting.h"
#include "repo/mv_user.h"
#include "repo/tg_user.h"

namespace vo28::follow {
namespace {

// Passed as the age bound to the current-issue checks of both platforms, together with the
// wall-clock now of the pass.
constexpr auto kMaxOrderAge = std::chrono::seconds(600);

std::string trim(std::string_view s) { return std::string(TrimSpace(s)); }

// Re-dumps JSON without whitespace, so bodies that differ only in formatting compare equal in
// ExternalBatchLog; text that is not JSON is returned unchanged.
std::string compactBody(std::string_view body) {
  if (body.empty()) return "";
  auto j = ParseJSONText(body);
  if (j.is_discarded()) return std::string(body);
  return j.dump();
}

// Trailing slashes are removed so the paths appended in the log lines have exactly one slash.
std::string baseNoSlash(std::string_view base) {
  std::string b = trim(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

// A blank mode counts as "follow"; only the exact lower-cased "reverse" is treated as reverse by
// the callers.
std::string normMode(std::string_view mode) {
  std::string m = ToLowerASCII(TrimSpace(mode));
  return m.empty() ? "follow" : m;
}

// FNV-1a of a text: names a follow top-up by the progress it starts from, so that a top-up
// whose answer was lost (or whose progress write failed) is recognised, not sent again.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;
  // Each byte is XORed in before the multiply, which is what makes this the 1a variant.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// The two conversions bridge AmountMap and the ordered std::map taken and returned by the Steps
// port.
std::map<std::string, Cents> plainMap(const AmountMap& m) { return {m.begin(), m.end()}; }
AmountMap amountMap(const std::map<std::string, Cents>& m) { return {m.begin(), m.end()}; }

std::string statusText(const std::optional<api::Response>& r) {
  return r ? std::to_string(r->status) : std::string("nil");
}

}  // namespace

// Keeps the last issue and compacted body per slot; only a repeat of both logs the status without
// the body. Example: the same body under a new issue is logged in full once, then shortened for
// the rest of that issue.
std::string ExternalBatchLog::Line(std::string_view title, std::string_view slot, std::string_view issue,
                                   std::optional<int> status, std::string_view body) {
  std::string compact = compactBody(body);
  std::string st = status ? std::to_string(*status) : std::string("nil");
  bool same = false;
  {
    std::lock_guard lk(mu_);
    auto it = last_.find(slot);
    // A slot is created on first use and never removed, so Size grows with the distinct slots
    // callers use.
    if (it == last_.end()) it = last_.emplace(std::string(slot), Last{}).first;
    same = it->second.issue == issue && it->second.body == compact;
    // Only the compare and update are under the lock; the line itself is formatted outside it.
    if (!same) it->second = Last{std::string(issue), compact};
  }
  if (same) return fmt::format("{} status={} （内容与上次相同，省略 body）", title, st);
  return fmt::format("{} status={} body={}", title, st, compact);
}

std::size_t ExternalBatchLog::Size() {
  std::lock_guard lk(mu_);
  return last_.size();
}


// sent_ is built from d_.DB after the deps have been moved in, so it relies on d_ being declared
// before sent_.
FollowPlacer::FollowPlacer(FollowPlatform platform, FollowPlacerDeps deps)
    : platform_(platform), d_(std::move(deps)), sent_(d_.DB) {
  if (!d_.PlatformClient) {
    // Without an injected client factory, each account gets the site proxy client.
    d_.PlatformClient = [](const model::Account& a) { return accounts::siteProxyClient(a); };
  }
}

void FollowPlacer::log(const std::string& line) {
  if (d_.Log) d_.Log->Log(line);
}

Error FollowPlacer::PlaceOne(betting::PlaceCall& call) {
  // Any platform other than Partner goes to the TG path.
  return platform_ == FollowPlatform::Partner ? placeMV(call) : placeTG(call);
}

namespace {

// The local odds of both planes in one map; rows with blank odds left out.
OddsMap loadOdds(const Context& ctx, StepsPort* steps, const betting::PlaceCall& call) {
  // With no Steps port the map stays empty, and both callers then stop with the missing-odds
  // error.
  OddsMap out;
  if (!steps) return out;
  // The main plane is read first and single13 second, so a code present in both ends with the
  // single13 row.
  for (std::string_view plane : {api::kPlaneMain, api::kPlaneSingle13}) {
    auto m = steps->LocalOdds(ctx, call.Account.ID, call.LotteryType, plane);
    if (!m) continue;
    for (const auto& [code, row] : *m) {
      std::string c = ToUpperASCII(TrimSpace(code));
      if (c.empty() || TrimSpace(row.Odds).empty()) continue;
      out[c] = row;
    }
  }
  return out;
}

// Follow mode written with the bets, from the modes of the contributing users.
std::string followModeOf(bool any_follow, bool any_reverse) {
  // An empty mode means no user contributed.
  if (any_follow && any_reverse) return "mixed";
  if (any_reverse) return "reverse";
  if (any_follow) return "follow";
  return "";
}

}  // namespace

Error FollowPlacer::placeMV(betting::PlaceCall& call) {
  const Context& ctx = call.Ctx;
  const model::Account& acc = call.Account;
  Pass p;
  p.name = "岚峪";
  p.kind = "mv";
  p.simLabel = std::string(records::kSourcePartner);
  p.failText = "岚峪投注失败";
  p.siteIssue = trim(call.Issue);

  // 1. Settings.
  std::string url, id, key, game;
  {
    auto u = d_.Settings->Get(ctx, "mv_api_url");
    auto i = d_.Settings->Get(ctx, "mv_api_id");
    auto k = d_.Settings->Get(ctx, "mv_api_key");
    auto g = d_.Settings->Get(ctx, "mv_game_code");
    // A failed read of any of the four settings gives one error for the whole group.
    if (!u.ok() || !i.ok() || !k.ok() || !g.ok()) return Error::New("岚峪外部接口配置读取失败");
    url = trim(u.value);
    id = trim(i.value);
    key = trim(k.value);
    game = trim(g.value);
  }
  if (url.empty() || id.empty() || key.empty()) return Error::New("岚峪外部接口配置不完整");
  // Only the game code has a default; the other three must be set.
  if (game.empty()) game = "vo28";
  const std::string base = baseNoSlash(url);

  // 2. Enabled users.
  auto users = d_.MVUsers->ListEnabled(ctx);
  if (!users.ok()) return users.err;
  // No enabled users is not an error: the pass logs and ends without placing.
  if (users.value.empty()) {
    log(fmt::format("自动投注: 岚峪投注跳过 issue={}，未找到开启状态岚峪用户", p.siteIssue));
    return {};
  }

  // 3. Local odds.
  p.odds = loadOdds(ctx, d_.Steps, call);
  if (p.odds.empty()) return Error::New("缺少本地赔率，请先在在线投注页查询并保存赔率");

  const api::Client client = d_.PlatformClient(acc);
  std::vector<api::ExternalMurvaledBatchUser> batch_users;
  // The same user list goes into the main and the fallback batch request.
  for (const auto& u : users.value) batch_users.push_back({u.UserID, ""});

  // 4. Batch request.
  // The answers are compared per slot: the main request's within the site issue, the
  // fallback's (which names no issue) across issues.
  auto sendBatch = [&](const std::string& issue, const char* req_title, const char* resp_title,
                       const std::string& log_slot, const std::string& log_issue) {
    api::ExternalMurvaledBatchRequest req{0, game, issue, batch_users};
    log(fmt::format("{} POST {}/api/v1/external/bets/current-issue/batch body={}", req_title, base,
                    api::MarshalExternalMurvaledBatchRequest(req)));
    auto r = api::ExternalMurvaledCurrentIssueBetsBatch(client, ctx, url, id, key, 0, game, issue, batch_users);
    std::optional<int> st;
    if (!r.err && r.resp) st = r.resp->status;
    if (d_.Batch) log(d_.Batch->Line(resp_title, log_slot, log_issue, st, r.err ? "" : r.body));
    // Counts as answered only with status 200 and a parsed reply. Otherwise results stays empty
    // and every user goes through the single query.
    bool answered = !r.err && r.resp && r.resp->status == 200 && r.reply.has_value();
    return std::make_pair(answered, std::move(r));
  };
  auto [answered, batch] = sendBatch(p.siteIssue, "自动投注: 岚峪批量注单请求", "自动投注: 岚峪批量注单响应",
                                     fmt::format("mv|{}", acc.ID), p.siteIssue);
  // 5. An answer without any order for the site issue: ask again without the issue.
  if (answered && !p.siteIssue.empty()) {
    bool any = false;
    for (const auto& res : batch.reply->Results) any = any || !res.BetOrders.empty();
    if (!any) {
      log(fmt::format("自动投注: 岚峪按本站期号 {} 未查到注单，回退查询全部未结算注单（逐条判定是否本期）", p.siteIssue));
      auto again = sendBatch("", "自动投注: 岚峪批量注单请求(回退)", "自动投注: 岚峪批量注单响应(回退)",
                             fmt::format("mv-fallback|{}", acc.ID), "");
      // A failed fallback sets answered to false, so every user then falls back to the single
      // query.
      answered = again.first;
      batch = std::move(again.second);
    }
  }

  // 6. Results by user.
  std::map<std::int64_t, const api::ExternalMurvaledBatchResult*> results;
  if (answered) {
    for (const auto& res : batch.reply->Results) {
      // Results with a user id of zero or below are ignored, so such users are queried singly.
      if (res.UserID > 0) results[res.UserID] = &res;
    }
  }
  // One time for all partner users of the pass; the TG path reads it per user instead.
  const clock::Time now = clock::Time::FromSys(d_.Time->WallNow());

  auto single = [&](const model::MVUser& u) -> std::vector<api::ExternalMurvaledBetOrder> {
    log(fmt::format("自动投注: 岚峪注单回退单查 user={} GET {}/api/v1/external/bets/current-issue?user_id={}&game_code={}&issue={}",
                    u.UserID, base, u.UserID, game, p.siteIssue));
    auto r = api::ExternalMurvaledCurrentIssueBets(client, ctx, url, id, key, u.UserID, "", game, p.siteIssue);
    // A transport error or a 200 body that did not parse is a failure at once; other statuses are
    // logged with their body before the check below refuses them.
    if (r.err || (r.resp && r.resp->status == 200 && !r.reply)) {
      log(fmt::format("自动投注: 岚峪拉取注单失败 user={} err={}", u.UserID,
                      r.err ? r.err.message() : std::string("无法解析 JSON")));
      return {};
    }
    log(fmt::format("自动投注: 岚峪注单响应 user={} status={} body={}", u.UserID, statusText(r.resp), compactBody(r.body)));
    if (!r.resp || r.resp->status != 200 || !r.reply) {
      log(fmt::format("自动投注: 岚峪拉取注单失败 user={} status={} body={}", u.UserID, r.resp ? r.resp->status : 0,
                      compactBody(r.body)));
      return {};
    }
    // An empty answer for the site issue is asked again without the issue; the orders are then
    // filtered by issue and age below.
    if (r.reply->BetOrders.empty() && !p.siteIssue.empty()) {
      log(fmt::format("自动投注: 岚峪单查 user={} 按期号 {} 无注单，回退查询全部未结算", u.UserID, p.siteIssue));
      auto r2 = api::ExternalMurvaledCurrentIssueBets(client, ctx, url, id, key, u.UserID, "", game, "");
      // The fallback accepts a parsed reply even without a response object, and any failure in it
      // gives no orders.
      if (!r2.err && r2.reply && (!r2.resp || r2.resp->status == 200)) {
        log(fmt::format("自动投注: 岚峪注单响应(回退) user={} body={}", u.UserID, compactBody(r2.body)));
        return r2.reply->BetOrders;
      }
      return {};
    }
    return r.reply->BetOrders;
  };

  struct Bundle {
    const model::MVUser* user;
    std::string mode;
    std::int64_t ratio;
    std::vector<CfgOrderLite> orders;
  };
  std::vector<Bundle> bundles;
  std::string partner_issue;
  std::set<std::string> counted;  // each source order counts once, also when two users report it
  for (const auto& u : users.value) {
    // 7. The user's orders.
    std::vector<api::ExternalMurvaledBetOrder> orders;
    if (auto it = results.find(u.UserID); it != results.end()) {
      // A result with a status other than "ok" is retried through the single query, while the TG
      // path skips such a user.
      if (trim(it->second->Status) == "ok") {
        orders = it->second->BetOrders;
      } else {
        log(fmt::format("自动投注: 岚峪批量返回 user={} status={} msg={}，回退单查", u.UserID, trim(it->second->Status),
                        trim(it->second->Msg)));
        orders = single(u);
      }
    } else {
      orders = single(u);
    }
    // 8. Orders of the current issue.
    std::vector<api::ExternalMurvaledBetOrder> kept;
    for (const auto& o : orders) {
      if (mvOrderIsCurrent(o.IssueNbr, p.siteIssue, o.CreatedAt, now, kMaxOrderAge)) {
        kept.push_back(o);
        // The partner issue is the running maximum over every user's kept orders so far, so a
        // later user's save sees a value at least as high as an earlier one's.
        partner_issue = mvMaxIssue(partner_issue, o.IssueNbr);
      }
    }
    if (kept.size() < orders.size()) {
      log(fmt::format("自动投注: 岚峪用户 {}({}) 丢弃历史未结算旧单 {} 条（期号≠本站 {} 且下单时间超过 {}）", u.UserID,
                      u.Account, orders.size() - kept.size(), p.siteIssue, FormatDuration(kMaxOrderAge)));
    }
    if (kept.empty()) continue;
    // 9. Log the source orders; an order an earlier issue took up stays with that issue.
    std::vector<ExternalBetRow> rows;
    for (const auto& o : kept) {
      rows.push_back({u.UserID, u.Account, game, o.IssueNbr, std::to_string(o.ID), o.GameType, o.PlayType,
                      o.PlaySubtype, o.PlayPath, o.BetAmount, o.PlayItemRate, o.CreatedAt});
    }
    // The take-ups are written whatever becomes of the runner meanwhile.
    auto saved = saveExternalBetOrders(betting::RecordingContext(ctx.Time()), d_.DB, d_.Log, "mv", acc.ID, u.UserID,
                                       u.Account, game, partner_issue, p.siteIssue, rows);
    // The ratio goes to aggregation in micro units, while the log line below shows it as a
    // percent.
    Bundle b{&u, normMode(u.BetMode), parseRatioMicros(u.BetRatio), {}};
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // counts_here is false for an order an earlier issue already took up, and keys shared
      // between two users count only for the first one listed.
      if (!saved.counts_here[i]) continue;
      if (!counted.insert(saved.keys[i]).second) continue;
      const auto& o = kept[i];
      b.orders.push_back({o.GameType, o.PlayType, o.PlaySubtype, o.PlayPath, o.BetAmount, ""});
    }
    if (b.orders.size() < kept.size()) {
      log(fmt::format("自动投注: 岚峪用户 {}({}) 跳过已在前期跟投过或重复的注单 {} 条", u.UserID, u.Account,
                      kept.size() - b.orders.size()));
    }
    if (b.orders.empty()) continue;
    log(fmt::format("自动投注: 岚峪用户 {}({}) 模式={} 比例={}% 当期注单={}条", u.UserID, u.Account, b.mode,
                    formatPercentText(parseTGPercent(u.BetRatio)), b.orders.size()));
    bundles.push_back(std::move(b));
  }
  // The shown issue is the partner's, used in the log lines and headers; progress stays keyed by
  // the site issue.
  p.shownIssue = trim(partner_issue);

  // 10. Nothing to follow.
  if (bundles.empty()) {
    log(fmt::format("自动投注: 岚峪本期暂无未开奖注单（岚峪期号={} 本站期号={}）", p.shownIssue, p.siteIssue));
    return {};
  }

  // 11. Aggregate.
  MapStats stats;
  bool any_follow = false, any_reverse = false;
  std::vector<std::string> sources;
  for (const auto& b : bundles) {
    // Every bundle adds into the same p.target, so amounts of all users on one key code sum into a
    // single bet.
    stats.merge(aggFollowReverseOrders(b.orders, b.mode, mvCodeByTypeAndSubtype, p.odds, p.target, b.ratio));
    (b.mode == "reverse" ? any_reverse : any_follow) = true;
    if (!trim(b.user->Account).empty()) sources.push_back(trim(b.user->Account));
  }
  p.followMode = followModeOf(any_follow, any_reverse);
  // Accounts that are blank are left out, so sourceUsers may list fewer names than bundles.
  for (std::size_t i = 0; i < sources.size(); ++i) p.sourceUsers += (i ? "," : "") + sources[i];

  log(fmt::format("自动投注: 岚峪映射合计 注单={} 命中={} 未映射={} 缺本地赔率={} 和值跳过={} 金额条目={}", stats.Orders,
                  stats.Mapped, stats.NoCode.size(), stats.NoOdds.size(), stats.SkippedSum, p.target.size()));
  if (stats.SkippedSum > 0) {
    log(fmt::format("自动投注: 岚峪和值/数字注单 {} 条按设置跳过（和值不跟投也不反投）", stats.SkippedSum));
  }
  if (auto lines = stats.mergeLogLines(6); !lines.empty()) {
    log(fmt::format("自动投注: 岚峪同一玩法码多笔合并（金额相加后一次下单）{}", fmt::join(lines, "; ")));
  }
  if (!stats.NoCode.empty()) log(fmt::format("自动投注: 岚峪未映射玩法(站点不支持或反投跳过) {}", fmt::join(stats.NoCode, "; ")));
  if (!stats.NoOdds.empty()) {
    log(fmt::format("自动投注: 岚峪缺少本地赔率的玩法码 {} （可到在线投注页查询并保存赔率）", fmt::join(stats.NoOdds, ",")));
  }
  if (auto line = overLimitLogLine("岚峪", stats); !line.empty()) log(line);
  if (users.value.size() > 1) {
    log(fmt::format("自动投注: 岚峪 当前 {} 个用户开启投注，本期金额会全部累加后一次下单；若只想跟一单请只保留一个开启用户",
                    users.value.size()));
  }

  const std::string uname = trim(acc.Username);
  p.progressKey = progressKey(kMVProgressPrefix, acc.ID);
  // Progress follows the member-site issue the bets are placed in, never the platform's: the
  // partner issue often runs one ahead near an issue change, and a record kept under it would
  // count this issue's bets against the next one.
  p.progressIssue = model::normalizeIssue(p.siteIssue);
  p.delayLabel = fmt::format("岚峪期号 {} 账号={}(#{}) ", p.shownIssue, uname, acc.ID);
  p.emptyTargetLine =
      fmt::format("自动投注: 岚峪投注跳过（岚峪期号={} 本站期号={}），无可下注映射注单", p.shownIssue, p.siteIssue);
  p.gtMissingLine =
      fmt::format("自动投注: 岚峪期号 {} 账号={}(#{}) 无法确定站点 gt（下注页不可用），本期跳过下单", p.shownIssue, uname, acc.ID);
  return placeTarget(call, p);
}

Error FollowPlacer::placeTG(betting::PlaceCall& call) {
  const Context& ctx = call.Ctx;
  const model::Account& acc = call.Account;
  Pass p;
  p.name = "TG";
  p.kind = "tg";
  p.simLabel = std::string(records::kSourceTG);
  p.failText = "TG投注失败";
  p.siteIssue = trim(call.Issue);

  std::string url, id, key;
  std::int64_t bot = 1;
  {
    auto u = d_.Settings->Get(ctx, "tg_api_url");
    auto i = d_.Settings->Get(ctx, "tg_api_id");
    auto k = d_.Settings->Get(ctx, "tg_api_key");
    auto b = d_.Settings->Get(ctx, "tg_bot_id");
    if (!u.ok() || !i.ok() || !k.ok() || !b.ok()) return Error::New("TG外部接口配置读取失败");
    url = trim(u.value);
    id = trim(i.value);
    key = trim(k.value);
    // The bot id must be the whole trimmed text as a positive integer, or it stays 1. Example:
    // "12" gives 12; "12x" stops after 2 of 3 characters and keeps 1; "-3" and non-numbers keep 1,
    // the latter through the caught exception.
    try {
      std::size_t used = 0;
      std::string bt = trim(b.value);
      long long v = std::stoll(bt, &used);
      if (used == bt.size() && v > 0) bot = v;
    } catch (...) {
    }
  }
  if (url.empty() || id.empty() || key.empty()) return Error::New("TG外部接口配置不完整");
  const std::string base = baseNoSlash(url);

  auto listed = d_.TGUsers->ListByBotID(ctx, bot);
  if (!listed.ok()) return listed.err;
  std::vector<model::TGUser> users;
  for (auto& u : listed.value) {
    // Only users with betting switched on and a positive TG user id are asked about.
    if (u.BetEnabled != 0 && u.TGUserID > 0) users.push_back(std::move(u));
  }
  if (users.empty()) {
    log(fmt::format("自动投注: TG投注跳过 issue={}，未找到开启状态 TG 用户", p.siteIssue));
    return {};
  }
  p.odds = loadOdds(ctx, d_.Steps, call);
  if (p.odds.empty()) return Error::New("缺少本地赔率，请先在在线投注页查询并保存赔率");

  const api::Client client = d_.PlatformClient(acc);
  std::vector<api::ExternalCurrentIssueBatchUser> batch_users;
  for (const auto& u : users) batch_users.push_back({u.TGUserID, 0});
  log(fmt::format("自动投注: TG批量注单请求 POST {}/api/v1/external/bets/current-issue/batch body={}", base,
                  api::MarshalExternalCurrentIssueBatchRequest({bot, batch_users})));
  auto batch = api::ExternalCurrentIssueBetsBatch(client, ctx, url, id, key, bot, batch_users);
  {
    std::optional<int> st;
    if (!batch.err && batch.resp) st = batch.resp->status;
    if (d_.Batch) {
      log(d_.Batch->Line("自动投注: TG批量注单响应", fmt::format("tg|{}", acc.ID), p.siteIssue, st,
                         batch.err ? "" : batch.body));
    }
  }
  const bool answered = !batch.err && batch.resp && batch.resp->status == 200 && batch.reply.has_value();
  std::string tg_issue;
  std::map<std::int64_t, const api::ExternalCurrentIssueBatchResult*> results;
  if (answered) {
    // The TG issue comes from the batch answer; a different numbering from the site issue is only
    // logged, not treated as an error.
    tg_issue = model::normalizeIssue(trim(batch.reply->IssueNbr));
    std::string site_norm = model::normalizeIssue(p.siteIssue);
    if (!tg_issue.empty() && !site_norm.empty() && tg_issue != site_norm) {
      log(fmt::format("自动投注: TG期号={} 与本站期号={} 编号体系不同，按 TG 当前期注单跟投", trim(batch.reply->IssueNbr),
                      p.siteIssue));
    }
    for (const auto& res : batch.reply->Results) {
      if (res.TGUserID > 0) results[res.TGUserID] = &res;
    }
  }

  MapStats stats;
  bool any_follow = false, any_reverse = false;
  std::vector<std::string> sources;
  std::set<std::string> counted;  // each source order counts once, also when two users report it
  for (const auto& u : users) {
    std::vector<api::ExternalCurrentIssueBetOrder> orders;
    if (auto it = results.find(u.TGUserID); it != results.end()) {
      // A batch result that is not "ok" skips the user without a single query.
      if (trim(it->second->Status) != "ok") continue;
      orders = it->second->BetOrders;
    } else {
      log(fmt::format("自动投注: TG注单回退单查 user={} bot={} issue={} GET {}/api/v1/external/bets/current-issue?bot_id={}&tg_user_id={}",
                      u.TGUserID, bot, p.siteIssue, base, bot, u.TGUserID));
      auto r = api::ExternalCurrentIssueBets(client, ctx, url, id, key, bot, u.TGUserID);
      if (r.err) {
        log(fmt::format("自动投注: TG拉取注单失败 user={} err={}", u.TGUserID, r.err.message()));
        continue;
      }
      log(fmt::format("自动投注: TG注单响应 user={} status={} body={}", u.TGUserID, statusText(r.resp), compactBody(r.body)));
      if (!r.resp || r.resp->status != 200) {
        log(fmt::format("自动投注: TG拉取注单失败 user={} status={} body={}", u.TGUserID, r.resp ? r.resp->status : 0,
                        compactBody(r.body)));
        continue;
      }
      if (!r.reply) continue;
      orders = r.reply->BetOrders;
      // Without an issue from the batch, the first single answer that names one sets it, so users
      // earlier in the list are filtered with a blank TG issue.
      if (tg_issue.empty() && !trim(r.reply->IssueNbr).empty()) tg_issue = model::normalizeIssue(r.reply->IssueNbr);
    }
    const clock::Time now = clock::Time::FromSys(d_.Time->WallNow());
    std::vector<api::ExternalCurrentIssueBetOrder> kept;
    for (const auto& o : orders) {
      // Each order is judged against both the TG issue and the site issue, with the order's time
      // and the age bound.
      if (tgOrderBelongsToIssue(o.IssueNbr, tg_issue, p.siteIssue, o.CreatedAt, kMaxOrderAge, now)) kept.push_back(o);
    }
    if (kept.size() < orders.size()) {
      log(fmt::format("自动投注: TG用户 {} 丢弃非本期注单 {} 条（TG期号={} 本站期号={}）", u.TGUserID,
                      orders.size() - kept.size(), trim(tg_issue), p.siteIssue));
    }
    if (kept.empty()) continue;
    std::string uname = trim(u.Username);
    if (uname.empty()) uname = trim(u.FullName);
    std::vector<ExternalBetRow> rows;
    for (const auto& o : kept) {
      rows.push_back({u.TGUserID, uname, "", o.IssueNbr, std::to_string(o.ID), o.GameType, o.PlayType, o.PlaySubtype,
                      o.PlayPath, o.BetAmount, "", o.CreatedAt});
    }
    auto saved = saveExternalBetOrders(betting::RecordingContext(ctx.Time()), d_.DB, d_.Log, "tg", acc.ID, u.TGUserID,
                                       uname, "", tg_issue, p.siteIssue, rows);
    std::vector<CfgOrderLite> lite;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!saved.counts_here[i]) continue;
      if (!counted.insert(saved.keys[i]).second) continue;
      const auto& o = kept[i];
      lite.push_back({o.GameType, o.PlayType, o.PlaySubtype, o.PlayPath, o.BetAmount, ""});
    }
    if (lite.size() < kept.size()) {
      log(fmt::format("自动投注: TG用户 {} 跳过已在前期跟投过或重复的注单 {} 条", u.TGUserID, kept.size() - lite.size()));
    }
    if (lite.empty()) continue;
    const std::string mode = normMode(u.BetMode);
    log(fmt::format("自动投注: TG用户 {} 模式={} 比例={}% 当期注单={}条", u.TGUserID, mode,
                    formatPercentText(parseTGPercent(u.BetRatio)), lite.size()));
    stats.merge(aggFollowReverseOrders(lite, mode, tgCodeByTypeAndSubtype, p.odds, p.target, parseRatioMicros(u.BetRatio)));
    (mode == "reverse" ? any_reverse : any_follow) = true;
    // A user without any name is listed by TG user id, so every contributing user appears in
    // sourceUsers.
    std::string label = uname.empty() ? std::to_string(u.TGUserID) : uname;
    sources.push_back(label);
  }
  p.followMode = followModeOf(any_follow, any_reverse);
  for (std::size_t i = 0; i < sources.size(); ++i) p.sourceUsers += (i ? "," : "") + sources[i];

  if (users.size() > 1) {
    log(fmt::format("自动投注: TG 当前 {} 个用户开启投注，本期金额会全部累加后一次下单；若只想跟一单请只保留一个开启用户",
                    users.size()));
  }
  log(fmt::format("自动投注: TG映射合计 注单={} 命中={} 未映射={} 缺本地赔率={} 和值跳过={} 金额条目={}", stats.Orders,
                  stats.Mapped, stats.NoCode.size(), stats.NoOdds.size(), stats.SkippedSum, p.target.size()));
  if (stats.SkippedSum > 0) {
    log(fmt::format("自动投注: TG和值/数字注单 {} 条按设置跳过（和值不跟投也不反投）", stats.SkippedSum));
  }
  if (auto lines = stats.mergeLogLines(6); !lines.empty()) {
    log(fmt::format("自动投注: TG同一玩法码多笔合并（金额相加后一次下单）{}", fmt::join(lines, "; ")));
  }
  if (!stats.NoCode.empty()) log(fmt::format("自动投注: TG未映射玩法(站点不支持或反投跳过) {}", fmt::join(stats.NoCode, "; ")));
  if (!stats.NoOdds.empty()) {
    log(fmt::format("自动投注: TG缺少本地赔率的玩法码 {} （可到在线投注页查询并保存赔率）", fmt::join(stats.NoOdds, ",")));
  }
  if (auto line = overLimitLogLine("TG", stats); !line.empty()) log(line);

  const std::string uname = trim(acc.Username);
  // TG uses the site issue for display, unlike the partner path, which shows the partner's issue.
  p.shownIssue = p.siteIssue;
  p.progressKey = progressKey(kTGProgressPrefix, acc.ID);
  p.progressIssue = model::normalizeIssue(p.siteIssue);  // the member-site issue, as for the partner
  p.delayLabel = fmt::format("TG期号 {} 账号={}(#{}) ", p.siteIssue, uname, acc.ID);
  p.emptyTargetLine = fmt::format("自动投注: TG投注跳过 issue={}，无可下注映射注单", p.siteIssue);
  p.gtMissingLine = fmt::format("自动投注: 账号={}(#{}) 无法确定站点 gt（下注页不可用），本期跳过下单", uname, acc.ID);
  return placeTarget(call, p);
}

Error FollowPlacer::placeTarget(betting::PlaceCall& call, Pass& p) {
  const Context& ctx = call.Ctx;
  const model::Account& acc = call.Account;
  const std::string uname = trim(acc.Username);
  // A header set on the Pass wins; neither shown caller sets one, so the default header is used.
  const std::string hdr = !p.header.empty()
                              ? p.header
                              : fmt::format("自动投注: {}期号 {} 账号={}(#{})", p.name, p.shownIssue, uname, acc.ID);

  // Checked before the delay gate, so a pass with nothing mapped returns before any progress or
  // send record is read.
  if (p.target.empty()) {
    log(p.emptyTargetLine);
    return {};
  }
  // Delay gate of the trigger mode "delay".
  if (d_.Runner && d_.Delay) {
    auto delay = betting::betTriggerDelaySeconds(d_.Runner->BetTriggerMode(), d_.Runner->BetBeforeCloseSeconds());
    // A refused delay gate ends the pass without an error; the next pass asks again.
    if (delay.count() > 0 && !d_.Delay->Allow(p.kind, acc.ID, p.siteIssue, delay, p.delayLabel)) return {};
  }

  // Progress of the issue, seeded from the account's own stored orders when missing.
  BetProgress prog = loadBetProgress(ctx, d_.Settings, p.progressKey, p.progressIssue);
  // Seeding happens only when the record is empty, which covers a missing record and one of
  // another issue. The posted amounts come from the account's stored orders of the site issue.
  if (prog.Codes.empty() && !p.progressIssue.empty()) {
    AmountMap posted = postedAmountsByCode(ctx, d_.DB, d_.Log, call.LotteryType, p.siteIssue, acc);
    if (!posted.empty()) {
      prog.Codes = std::move(posted);
      if (!p.quietSeed) log(fmt::format("{} 已有本地订单，按已投金额续投（玩法码={}）", hdr, prog.Codes.size()));
    }
  }
  AmountMap delta = planDelta(p.target, prog.Codes);
  const bool sim = model::betEnvIsSim(acc.BetEnv);
  // What was sent for the site issue counts, whatever the progress record says: a top-up
  // whose answer was lost is in the send records (sending, unknown or placed) but in neither
  // the order log nor a progress record rebuilt after a reset or a change of issue. Read only
  // when something is to be placed: one indexed read per placing. A simulated account's
  // records claim the same way, so its top-ups count (and are named) from them too: a lost
  // progress write never repeats a name that is already recorded.
  if (!delta.empty()) {
    auto sent = sent_.SentItems(ctx, acc.ID, call.LotteryType, p.siteIssue);
    if (sent.err) {
      log(fmt::format("{} 读取发送记录失败，本轮不下单：{}", hdr, sent.err.message()));
      return {};
    }
    // A claim stored before items were kept: what it sent is unknown, so the whole target
    // counts as placed; kept in the progress, so later passes read nothing until it grows.
    for (const auto& it : sent.value) {
      if (!it.Itemless) continue;
      for (const auto& [code, amount] : p.target) {
        Cents& have = prog.Codes[code];
        // Example: target A=500 and progress A=300 become A=500, so planDelta finds nothing for A
        // from now on.
        have = std::max(have, amount);
      }
      // Marked so that the "nothing new" line is not logged again for this issue; a failed save is
      // ignored.
      prog.NoDeltaLogged = true;
      (void)saveBetProgress(ctx, d_.Settings, p.progressKey, prog);
      log(fmt::format("{} 本期已有无注单明细的发送记录，按已全部下单处理，不再补投", hdr));
      return {};
    }
    AmountMap by_code;
    for (const auto& it : sent.value) {
      std::string code = ToUpperASCII(TrimSpace(it.KeyCode));
      // Send records are summed per upper-case code, and blank codes or non-positive amounts are
      // ignored.
      if (!code.empty() && it.Amount > 0) by_code[code] += it.Amount;
    }
    for (const auto& [code, amount] : by_code) {
      // The maximum is taken rather than the sum, because the progress may already include what
      // the records hold. Example: progress A=300, records A=300+200=500, so A becomes 500; a
      // target of 600 leaves a delta of 100.
      Cents& have = prog.Codes[code];
      have = std::max(have, amount);
    }
    delta = planDelta(p.target, prog.Codes);
  }
  // The total of the record before this pass, after seeding and the raise from the send records.
  const Cents placed_before = issueTotalForLimit(prog, {});
  if (delta.empty()) {
    // Logged once per issue; addBetProgress clears the flag, so after a later placing the line can
    // appear once again.
    if (!prog.NoDeltaLogged) {
      prog.NoDeltaLogged = true;
      (void)saveBetProgress(ctx, d_.Settings, p.progressKey, prog);
      log(p.noDeltaLine ? p.noDeltaLine(prog.Codes.size())
                        : fmt::format("{} 本期无新增注单（已投 {} 个玩法码，合计 {}）", hdr, prog.Codes.size(),
                                      FormatCents(placed_before)));
    }
    return {};
  }

  // Limits: the per-issue cap holds for the issue total (what is already placed plus this
  // pass); the quota is what the account can still bet now, so it holds for this pass.
  StepLimit cap = d_.Steps ? d_.Steps->Cap(ctx, acc) : StepLimit{};
  StepLimit quota = d_.Steps ? d_.Steps->Quota(acc) : StepLimit{};
  StepLimit room = quota;
  // Example: quota 1000, cap 5000 and 4500 already placed give cap room 500, below the quota, so
  // the pass is fitted to 500 under the cap's source. With cap room of zero or below, room stays
  // the quota and the issue-total check below refuses.
  if (cap.limit > 0) {
    Cents cap_room = cap.limit - placed_before;
    if (cap_room > 0 && (room.limit <= 0 || cap_room < room.limit)) room = {cap.source, cap_room};
  }
  // Without a Steps port the delta passes through unfitted.
  StepFit fitted{plainMap(delta), {}};
  if (d_.Steps) fitted = d_.Steps->Fit(plainMap(delta), room, d_.Steps->ScaleEnabled(ctx));
  if (!fitted.message.empty()) log(fmt::format("{} {}", hdr, fitted.message));
  std::vector<api::ConfirmBetItem> items = amountsToItems(amountMap(fitted.amounts), p.odds);
  // Codes without odds or under 1 are dropped; a pass with nothing left ends quietly.
  if (items.empty()) return {};
  std::stable_sort(items.begin(), items.end(), [](const api::ConfirmBetItem& a, const api::ConfirmBetItem& b) {
    return tgBetItemSortKey(a.KeyCode) < tgBetItemSortKey(b.KeyCode);
  });
  // Progress grows by what is actually sent after fitting and the odds filter, not by the planned
  // delta.
  AmountMap placed = placedFromItems(items);
  const Cents pass_total = sumAmounts(placed);
  log(fmt::format("{} 目标合计={} 已投={} 本轮补投={}注 合计={} {}", hdr, FormatCents(sumAmounts(p.target)),
                  FormatCents(placed_before), items.size(), FormatCents(pass_total), plans::formatRandomBetItemsLog(items)));

  if (d_.Steps) {
    // The cap is checked against the issue total and the quota against this pass alone; the first
    // refusal wins.
    auto refusal = d_.Steps->Check(issueTotalForLimit(prog, placed), sim, cap);
    if (!refusal) refusal = d_.Steps->Check(pass_total, sim, quota);
    if (refusal) {
      log(fmt::format("{} 跳过下单：{}", hdr, *refusal));
      return {};
    }
  }

  std::string gt = d_.Steps ? d_.Steps->ResolveGT(ctx, &call.Client, call.Base, call.LotteryType, acc, call.Pan,
                                                      call.Options)
                            : std::string();
  if (gt.empty()) {
    log(p.gtMissingLine);
    return {};
  }
  std::string env = trim(acc.BetEnv);
  // A blank bet environment is recorded as "real".
  if (env.empty()) env = "real";

  api::ConfirmBetRequest req{call.LotteryType, d_.Confirm ? d_.Confirm->NewBetNum() : std::string(), false, gt, items};
  // The top-up is named by the site issue (as a number) and what it starts from, which holds
  // everything sent for the issue: two passes that raced past the send records with the same
  // start claim one name, and only one of them sends. Equal top-ups later in the issue start
  // from more and so have names of their own.
  const std::string topUpPart =
      fmt::format("{}:{:016x}", p.kind,
                  fnv1a(model::normalizeIssue(p.siteIssue) + "|" +
                        encodeBetProgress(BetProgress{"", prog.Codes, false})));
  // What was recorded or sent is written whatever becomes of the runner meanwhile.
  betting::RecordingContext after(ctx.Time());
  if (sim) {
    // A simulated pass past the close is an error, so no record is written for a closed issue.
    if (call.PastClose()) return betting::ClosedIssueError(p.siteIssue);
    log(fmt::format("自动投注: {}模拟 ConfirmBet 请求JSON={}", p.name, compactBody(api::ConfirmBetRequestJSON(req))));
    if (d_.Sim) {
      // The order rows go with the records and their claim, in one transaction.
      auto orderRows = [&](db::Tx& tx) {
        return betting::InsertOrderRows(tx, acc.ID, call.LotteryType, p.siteIssue, env, p.followMode, p.sourceUsers,
                                        items);
      };
      // The top-up name goes in with the records, so an overlapping placing with the same start is
      // told by a false result instead of writing twice.
      auto saved = d_.Sim->saveSimBetRecordsMeta(after, {acc.ID, call.LotteryType, p.siteIssue, "", topUpPart}, uname,
                                                 p.simLabel, p.followMode, p.sourceUsers, items, orderRows);
      if (saved.err) {
        // Without the records nothing counts as placed: the next pass writes them again.
        log(fmt::format("{} 模拟记录写入失败，下次重试：{}", hdr, saved.err.message()));
        return {};
      }
      if (!saved.value) {
        // An overlapping placing recorded this top-up first.
        if (d_.Placed) d_.Placed->Mark(acc.ID, p.siteIssue, "");
        log(fmt::format("{} 本次模拟补投已记录，不再重复记录", hdr));
        return {};
      }
    }
    if (d_.Steps) {
      if (d_.Sim) {
        // With the Sim store the order rows are already written in its transaction, so Steps is
        // only told; without it the rows are saved here.
        d_.Steps->OrdersWritten();
      } else {
        (void)d_.Steps->SaveOrders(after, acc.ID, call.LotteryType, p.siteIssue, env, p.followMode, p.sourceUsers,
                                   items);
      }
    }
    if (d_.Placed) d_.Placed->Mark(acc.ID, p.siteIssue, "");
    log(p.simDoneLine ? p.simDoneLine(items.size(), plans::formatRandomBetItemsLog(items))
                      : fmt::format("自动投注: {}模拟投注已记录 期号={} 账号={}(#{}) 共{}注 {}", p.name, p.siteIssue, uname,
                                    acc.ID, items.size(), plans::formatRandomBetItemsLog(items)));
    // Progress is advanced only after the records exist; a failed save is ignored, since the send
    // records restore the counts on the next pass.
    if (!p.progressIssue.empty()) (void)addBetProgress(after, d_.Settings, p.progressKey, prog, placed, p.progressIssue);
    return {};
  }

  if (!d_.Confirm) return Error::New(p.failText);
  betting::ConfirmBetInput in;
  in.Account = acc;
  in.Request = req;
  in.Options = call.Options;
  in.Issue = p.siteIssue;
  in.Plane = "";
  in.CloseAt = call.CloseAt;
  in.SendBy = call.SendBy;
  in.Part = topUpPart;
  in.Record = betting::PlacedRecord{call.LotteryType, env, p.followMode, p.sourceUsers, {}};
  // The input carries the top-up name and the placed record, so the claim and order rows are
  // written on the send path.
  auto out = d_.Confirm->confirmBetLogged(ctx, call.Client, call.Base, fmt::format("自动投注: {}", p.name), in);

  auto addProgress = [&] {
    if (!p.progressIssue.empty()) (void)addBetProgress(after, d_.Settings, p.progressKey, prog, placed, p.progressIssue);
  };
  switch (out.Outcome) {
    case betting::SendOutcome::Placed: {
      const auto& done = in.Request.BetData;  // with the odds the site accepted
      log(p.placedLine ? p.placedLine(done.size(), plans::formatRandomBetItemsLog(done))
                       : fmt::format("自动投注: {}投注成功 期号={} 账号={}(#{}) 共{}注 {}", p.name, p.siteIssue, uname,
                                     acc.ID, done.size(), plans::formatRandomBetItemsLog(done)));
      // The order rows were written with the claim's settlement.
      if (out.RecordErr) {
        log(fmt::format("{} 已成交但本地写库失败：{}；发送记录保持未结，不再重发", hdr, out.RecordErr.message()));
      }
      // Progress advances even when the local write failed, since the site holds the bet.
      addProgress();
      return {};
    }
    case betting::SendOutcome::Unknown:
      // The site may hold the bet: it counts as placed and is never sent again.
      addProgress();
      return out.Err ? out.Err : Error::New(p.failText);
    case betting::SendOutcome::AlreadySent:
      // Another pass holds this top-up's name; what it sent is in the send records and the
      // next pass counts it from there.
      return out.Err ? out.Err : Error::New(p.failText);
    default:
      // Progress is not advanced, so the next pass plans the same delta again.
      return betting::SendFailureError(out, p.failText);
  }
}

}  // namespace vo28::follow
