#pragma once
// The one record through which the main window and every feature behind it reach the
// database and the start-up settings. Built once by start-up after the database is open,
// then only read; shared by reference, never copied.

#include <string>

#include "config/config.h"
#include "db/db.h"
#include "repo/account.h"
#include "repo/agent_account.h"
#include "repo/agent_member.h"
#include "repo/app_setting.h"
#include "repo/lottery_draw.h"
#include "repo/mv_user.h"
#include "repo/tg_user.h"

namespace vo28::platform {
class DataDirLocks;
}

namespace vo28::bootstrap {

struct Deps {
  Deps(db::DB& handle, config::Config cfg, std::string config_dir,
       repo::AccountRepository::DefaultPlanFn default_plan = {});
  Deps(const Deps&) = delete;
  Deps& operator=(const Deps&) = delete;

  db::DB* DB;  // opened and closed by start-up alone
  repo::AccountRepository Accounts;
  repo::LotteryDrawRepository LotteryDraws;
  repo::AppSettingRepository AppSettings;
  repo::TGUserRepository TGUsers;
  repo::MVUserRepository MVUsers;
  repo::AgentMemberRepository AgentMembers;
  repo::AgentAccountRepository AgentAccounts;
  config::Config Config;
  std::string ConfigDir;  // holds config.ini; base of a relative logo path
  // The process's lock on its data folder, which a move of the folder takes along; set by
  // start-up (none in tests).
  platform::DataDirLocks* DataDirLocks = nullptr;
};

}  // namespace vo28::bootstrap
