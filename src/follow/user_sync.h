#pragma once
// One sync pass of the followed-user lists: every page of the platform's users fetched, then
// stored in one transaction. The sync writes the platform's columns only; the operator's
// follow settings (mode, ratio, enabled) and users the platform no longer lists stay.

#include <cstdint>
#include <functional>
#include <string>

#include "api/http_client.h"
#include "core/context.h"

namespace vo28::repo {
class AppSettingRepository;
class TGUserRepository;
class MVUserRepository;
}  // namespace vo28::repo

namespace vo28::follow {

inline constexpr std::int64_t kUserSyncPageSize = 200;
inline constexpr int kMVUserSyncMaxPages = 200;
// The TG sync stops at the same bound: a platform that keeps listing full pages would
// otherwise keep one pass asking for ever.
inline constexpr int kTGUserSyncMaxPages = 200;

struct UserSyncResult {
  bool stored = false;  // the upsert ran and succeeded
  int users = 0;
  int pages = 0;
};

using LogFn = std::function<void(const std::string&)>;

// The users of the bot `tg_bot_id` (1 when it is not a positive number) into tg_users.
UserSyncResult syncTGUsersOnce(const Context& ctx, repo::AppSettingRepository& settings, repo::TGUserRepository& users,
                               const api::Client& client, const LogFn& log);
// The partner platform's users into mv_users.
UserSyncResult syncMVUsersOnce(const Context& ctx, repo::AppSettingRepository& settings, repo::MVUserRepository& users,
                               const api::Client& client, const LogFn& log);

}  // namespace vo28::follow
