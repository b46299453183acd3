#pragma once
// The betting engine's real steps behind the follow placers' port, built in a translation
// unit of its own (the engine's step and runner headers are kept apart).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/time_source.h"
#include "follow/steps_port.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AccountRepository;
class AppSettingRepository;
}  // namespace vo28::repo

namespace vo28::follow::testing {

std::unique_ptr<StepsPort> MakeRealSteps(db::DB* db, repo::AccountRepository* accounts,
                                         repo::AppSettingRepository* settings, TimeSource& clock,
                                         std::function<void(std::string)> log);

// Stores local odds of 1.9 for `codes` of a plane under the account's handicap A.
void StoreOdds(const Context& ctx, repo::AppSettingRepository& settings, std::int64_t account_id,
               const std::string& plane, const std::vector<std::string>& codes);

}  // namespace vo28::follow::testing
