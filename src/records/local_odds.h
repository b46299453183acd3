#pragma once
// The stored local odds of an account's plane, read once per (account, lottery type, plane)
// for the life of one object (one statistics pass or one page load). A real order without
// usable odds of its own is evaluated with these, else with odds 2.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "betting/rules.h"
#include "betting/steps.h"
#include "core/context.h"

namespace vo28::repo {
class AccountRepository;
class AppSettingRepository;
}  // namespace vo28::repo

namespace vo28::records {

class LocalOdds {
 public:
  LocalOdds(const Context& ctx, repo::AccountRepository* accounts, repo::AppSettingRepository* settings)
      : ctx_(ctx), accounts_(accounts), settings_(settings) {}
  // The plane's stored odds of the code when above 1, else 2.
  betting::OddsE4 oddsFor(std::int64_t accountId, std::string_view lotteryType, std::string_view code);
  // The order's own odds when above 1, else oddsFor.
  betting::OddsE4 orderOdds(std::string_view own, std::int64_t accountId, std::string_view lotteryType,
                            std::string_view code);

 private:
  const Context& ctx_;
  repo::AccountRepository* accounts_;
  repo::AppSettingRepository* settings_;
  std::map<std::int64_t, std::string> pans_;
  std::map<std::string, std::optional<betting::OddsMap>> cache_;
};

}  // namespace vo28::records
