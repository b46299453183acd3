/*
 * Runs one sync pass of a followed-user list. It reads the platform's url, id and key from app
 * settings, plus the bot id for TG. It then pages through the platform's user API, maps each
 * external user to the local model, and upserts the whole list only after every page succeeded.
 * Both passes share readSettings and fetchAll and differ only in their fetch and mapping lambdas.
 * Failures go to the log callback and leave stored false.
 */
#include "follow/user_sync.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/platform_client.h"
#include "core/format.h"
#include "core/json.h"
#include "model/followed_user.h"
#include "repo/app_setting.h"
#include "repo/mv_user.h"
#include "repo/tg_user.h"

namespace vo28::follow {
namespace {

std::string trim(std::string_view s) { return std::string(TrimSpace(s)); }

// The failure log gets a parsed JSON body re-dumped on one line, or the raw text when the body is
// not JSON.
std::string compact(std::string_view body) {
  if (body.empty()) return "";
  auto j = ParseJSONText(body);
  return j.is_discarded() ? std::string(body) : j.dump();
}

struct Settings {
  bool ok = false;  // all read
  std::string url, id, key, bot;
};

// ok is false as soon as any read fails. The bot id is read only for TG; otherwise b stays an
// empty success, so it never blocks the MV pass.
Settings readSettings(const Context& ctx, repo::AppSettingRepository& s, const char* prefix, bool with_bot) {
  Settings out;
  auto u = s.Get(ctx, fmt::format("{}_api_url", prefix));
  auto i = s.Get(ctx, fmt::format("{}_api_id", prefix));
  auto k = s.Get(ctx, fmt::format("{}_api_key", prefix));
  Result<std::string> b = std::string();
  if (with_bot) b = s.Get(ctx, "tg_bot_id");
  if (!u.ok() || !i.ok() || !k.ok() || !b.ok()) return out;
  out.ok = true;
  out.url = trim(u.value);
  out.id = trim(i.value);
  out.key = trim(k.value);
  out.bot = trim(b.value);
  return out;
}

// Pages of users until an empty page, the reported total, a short page (no total) or the
// page bound. False when a page failed: nothing of the pass is stored then.
template <class Fetch, class Take>
bool fetchAll(const Fetch& fetch, const Take& take, const char* name, int max_pages, const LogFn& log,
              UserSyncResult& res) {
  // With page size 200, a reported Total of 450 stops after page 3 (2*200=400 is short of 450,
  // 3*200=600 is not). With no total, a page of 150 rows stops the loop at once. A page's rows are
  // taken before the stop checks, so the last page counts too. pages also counts a request that
  // failed.
  for (int page = 1;; ++page) {
    auto r = fetch(page);
    ++res.pages;
    // A missing reply without an error means the body could not be parsed into the user list.
    if (r.err || !r.reply) {
      log(fmt::format("{} 同步失败: page={} err={}", name, page, r.err ? r.err.message() : std::string("无法解析数据")));
      return false;
    }
    if (!r.resp || r.resp->status != 200) {
      log(fmt::format("{} 同步失败: status={} body={}", name, r.resp ? r.resp->status : 0, compact(r.body)));
      return false;
    }
    const auto& list = r.reply->List;
    for (const auto& u : list) take(u);
    if (list.empty()) return true;
    // Reaching the page bound still counts as success, so the users read so far are stored.
    if (page >= max_pages) return true;
    std::int64_t total = r.reply->Total;
    if (total > 0) {
      if (static_cast<std::int64_t>(page) * kUserSyncPageSize >= total) return true;
    } else if (static_cast<std::int64_t>(list.size()) < kUserSyncPageSize) {
      return true;
    }
  }
}

}  // namespace

UserSyncResult syncTGUsersOnce(const Context& ctx, repo::AppSettingRepository& settings, repo::TGUserRepository& repo,
                               const api::Client& client, const LogFn& log) {
  UserSyncResult res;
  Settings s = readSettings(ctx, settings, "tg", true);
  if (!s.ok) {
    log("TG User 配置读取失败");
    return res;
  }
  // A blank url, id or key means the sync is not configured: the pass returns without logging and
  // stores nothing.
  if (s.url.empty() || s.id.empty() || s.key.empty()) return res;
  std::int64_t bot = 1;
  {
    std::int64_t v = 0;
    // The bot id must parse in full as a positive integer; "12x", "0" or a blank text keep the
    // default 1.
    auto [p, ec] = std::from_chars(s.bot.data(), s.bot.data() + s.bot.size(), v);
    if (ec == std::errc() && p == s.bot.data() + s.bot.size() && v > 0) bot = v;
  }
  // The requests run to their own time-outs, whatever happens to the loop meanwhile.
  const Context req_ctx = Context::Background(ctx.Time());
  std::vector<model::TGUser> users;
  auto fetch = [&](int page) {
    return api::ExternalUsers(client, req_ctx, s.url, s.id, s.key, bot, page, kUserSyncPageSize, "");
  };
  auto take = [&](const api::ExternalUser& e) {
    model::TGUser u;
    u.ID = e.ID;
    u.BotID = e.BotID;
    u.TGUserID = e.TGUserID;
    u.TGChatID = e.TGChatID;
    u.Username = e.Username;
    u.FullName = e.FullName;
    u.USDTBalance = e.USDTBalance;
    u.CommissionBalance = e.CommissionBalance;
    u.RebateRatio = e.RebateRatio;
    u.Blocked = e.Blocked;
    u.ExcludeFromReport = e.ExcludeFromReport;
    u.CreatedAtRaw = e.CreatedAt;
    u.UpdatedAtRaw = e.UpdatedAt;
    users.push_back(std::move(u));
  };
  // Users are only collected in memory until fetchAll succeeds, so a failed page leaves the stored
  // list as it was.
  if (!fetchAll(fetch, take, "TG User", kTGUserSyncMaxPages, log, res)) return res;
  if (auto e = repo.UpsertMany(req_ctx, users)) {
    log(fmt::format("TG User 入库失败: {}", e.message()));
    return res;
  }
  res.stored = true;
  res.users = static_cast<int>(users.size());
  return res;
}

UserSyncResult syncMVUsersOnce(const Context& ctx, repo::AppSettingRepository& settings, repo::MVUserRepository& repo,
                               const api::Client& client, const LogFn& log) {
  UserSyncResult res;
  Settings s = readSettings(ctx, settings, "mv", false);
  if (!s.ok) {
    log("岚峪用户 配置读取失败");
    return res;
  }
  if (s.url.empty() || s.id.empty() || s.key.empty()) return res;
  const Context req_ctx = Context::Background(ctx.Time());
  std::vector<model::MVUser> users;
  auto fetch = [&](int page) {
    return api::ExternalMurvaledUsers(client, req_ctx, s.url, s.id, s.key, page, kUserSyncPageSize, "");
  };
  auto take = [&](const api::ExternalUser& e) {
    model::MVUser u;
    // Fallbacks of the MV mapping: a UserID that is not positive is replaced by ID, a blank
    // nickname by FullName, and a zero InternalUser by ExcludeFromReport. A blank Status becomes
    // "1" only when Blocked is 1.
    u.UserID = e.UserID > 0 ? e.UserID : e.ID;
    u.Account = e.Username;
    u.NickName = trim(e.NickName);
    if (u.NickName.empty()) u.NickName = e.FullName;
    u.TGAccount = e.TGAccount;
    u.Balance = e.USDTBalance;
    u.CommissionBalance = e.CommissionBalance;
    u.InternalUser = e.InternalUser != 0 ? e.InternalUser : e.ExcludeFromReport;
    u.Status = trim(e.Status);
    if (u.Status.empty() && e.Blocked == 1) u.Status = "1";
    u.CreatedAtRaw = e.CreatedAt;
    u.UpdatedAtRaw = e.UpdatedAt;
    users.push_back(std::move(u));
  };
  if (!fetchAll(fetch, take, "岚峪用户", kMVUserSyncMaxPages, log, res)) return res;
  if (auto e = repo.UpsertMany(req_ctx, users)) {
    log(fmt::format("岚峪用户 入库失败: {}", e.message()));
    return res;
  }
  res.stored = true;
  res.users = static_cast<int>(users.size());
  return res;
}

}  // namespace vo28::follow
