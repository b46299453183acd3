/*
 * Binds each repository to the one open database handle and moves in the parsed settings and the
 * config folder; DataDirLocks stays null until start-up sets it.
 */
#include "bootstrap/deps.h"

namespace vo28::bootstrap {

Deps::Deps(db::DB& handle, config::Config cfg, std::string config_dir,
           repo::AccountRepository::DefaultPlanFn default_plan)
    : DB(&handle),
      Accounts(handle, std::move(default_plan)),
      LotteryDraws(handle),
      AppSettings(handle),
      TGUsers(handle),
      MVUsers(handle),
      AgentMembers(handle),
      AgentAccounts(handle),
      Config(std::move(cfg)),
      ConfigDir(std::move(config_dir)) {}

}  // namespace vo28::bootstrap
