/*
 * Works out the odds used to evaluate an order, in units where 10000 is 1 and 20000 is 2. An
 * order's own odds win when they are above 1. Otherwise the account plane's stored odds for the
 * code are used, and failing those, 2. Stored odds are read once per account, lottery type and
 * plane, then kept in the object's cache, so each later code of that plane costs no database read.
 */
#include "records/local_odds.h"

#include <fmt/format.h>

#include "core/format.h"
#include "records/sim_records.h"
#include "repo/account.h"
#include "repo/app_setting.h"

namespace vo28::records {

betting::OddsE4 LocalOdds::oddsFor(std::int64_t id, std::string_view lotteryType, std::string_view code) {
  constexpr betting::OddsE4 kTwo = 20000;
  const std::string lt(TrimSpace(lotteryType));
  const std::string c = ToUpperASCII(TrimSpace(code));
  // Without a lottery type, a code or a settings repository, no lookup is made and odds 2 are
  // returned.
  if (lt.empty() || c.empty() || !settings_) return kTwo;
  const std::string plane(isSingle13Code(c) ? betting::kPlaneSingle13 : betting::kPlaneMain);
  const std::string ck = fmt::format("{}|{}|{}", id, lt, plane);
  auto it = cache_.find(ck);
  if (it == cache_.end()) {
    // The account's pan is read once per account. A failed read or a missing account repository
    // stores an empty pan, which still goes into the storage key.
    if (!pans_.count(id)) {
      std::string pan;
      if (accounts_) {
        auto a = accounts_->GetByID(ctx_, id);
        if (a.ok()) pan = a.value.Pan;
      }
      pans_[id] = pan;
    }
    std::optional<betting::OddsMap> m;
    auto v = settings_->Get(ctx_, betting::oddsSettingStorageKey(id, lt, plane, pans_[id]));
    std::string text = v.ok() ? std::string(TrimSpace(v.value)) : "";
    // When the current key holds nothing, the older key form is tried: the upper-cased lottery
    // type, no pan.
    if (text.empty()) {
      std::string type = ToUpperASCII(lt);
      auto old = settings_->Get(ctx_, fmt::format("odds_settings:{}:{}:{}", id, type.empty() ? "JND282" : type, plane));
      text = old.ok() ? std::string(TrimSpace(old.value)) : "";
    }
    if (!text.empty()) m = betting::parsePersistedOdds(text);
    // The result is cached even when no setting was found, so the plane is not read again by this
    // object.
    it = cache_.emplace(ck, std::move(m)).first;
  }
  if (it->second) {
    auto row = it->second->find(c);
    if (row != it->second->end()) {
      auto o = betting::ParseOdds(row->second.Odds);
      // Stored odds of 1 or less fall back to 2, like a missing code.
      if (o && *o > 10000) return *o;
    }
  }
  return kTwo;
}

betting::OddsE4 LocalOdds::orderOdds(std::string_view own, std::int64_t id, std::string_view lotteryType,
                                     std::string_view code) {
  auto o = betting::ParseOdds(own);
  if (o && *o > 10000) return *o;
  return oddsFor(id, lotteryType, code);
}

}  // namespace vo28::records
