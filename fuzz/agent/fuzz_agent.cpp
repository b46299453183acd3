// Any bytes as a member page and as a bet-query answer of the agent back office. Rows do not
// depend on the answer's layout (the decoded answer written back reads the same rows); a page
// holds one member per row, each under the login it was read for; bet rows followed by their
// own key codes put only known codes with local odds into the target, each amount above 0
// and at most the ceiling.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/member_runner.h"
#include "agent/members.h"
#include "api/keycodes.h"
#include "core/json.h"
#include "core/utf8.h"
#include "follow/aggregate.h"
#include "follow/helpers.h"

namespace {

using namespace vo28;

bool sameMembers(const std::vector<agent::AgentMemberRow>& a, const std::vector<agent::AgentMemberRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (x.LoginID != y.LoginID || x.LoginName != y.LoginName || x.MemberID != y.MemberID || x.UserType != y.UserType ||
        x.Level != y.Level || x.Credict != y.Credict || x.Left != y.Left || x.Online != y.Online ||
        x.Created != y.Created) {
      return false;
    }
  }
  return true;
}

bool sameBets(const std::vector<agent::AgentBetRow>& a, const std::vector<agent::AgentBetRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    const bool sameAmount = x.BetAmount == y.BetAmount || (std::isnan(x.BetAmount) && std::isnan(y.BetAmount));
    if (x.ID != y.ID || x.OrgID != y.OrgID || x.OrgName != y.OrgName || x.KeyCode != y.KeyCode ||
        x.Installments != y.Installments || !sameAmount || x.Odds != y.Odds || x.Status != y.Status ||
        x.DeleteFlag != y.DeleteFlag || x.Created != y.Created) {
      return false;
    }
  }
  return true;
}

const follow::OddsMap& odds() {
  static const follow::OddsMap m = [] {
    follow::OddsMap o;
    for (const auto& c : api::placeBetKeyCodeOrder()) o[c] = {c, "", "1.98"};
    for (const auto& c : api::single13CodeOrder()) o[c] = {c, "", "9.5"};
    return o;
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The back office's texts may come in another encoding: read replaced, as the readers do.
  const auto j = ParseJSONTextReplacingUTF8(body);
  const std::string dumped = j.is_discarded() ? std::string() : j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  const auto members = agent::parseAgentMemberRows(body);
  const auto page = agent::parseAgentMembersPaged(body, "uid-7");
  if (page.members.size() != members.size()) std::abort();
  for (const auto& m : page.members) {
    if (m.AgentID != "uid-7") std::abort();
  }
  if (j.is_discarded() && !members.empty()) std::abort();
  // Texts of invalid UTF-8 are written replaced; only a dump without replacements must read the same.
  const bool replaced = dumped.find("\xEF\xBF\xBD") != std::string::npos && body.find("\xEF\xBF\xBD") == std::string_view::npos;
  if (!j.is_discarded() && !replaced && !sameMembers(agent::parseAgentMemberRows(dumped), members)) std::abort();

  const auto bets = agent::parseAgentBetRows(body);
  if (j.is_discarded() && !bets.empty()) std::abort();
  if (!j.is_discarded() && !replaced && !sameBets(agent::parseAgentBetRows(dumped), bets)) std::abort();

  std::vector<follow::CfgOrderLite> orders;
  for (const auto& b : bets) {
    follow::CfgOrderLite o;
    o.BetAmount = std::isfinite(b.BetAmount) ? fmt::format("{:.2f}", b.BetAmount) : "";
    o.KeyCode = b.KeyCode;
    orders.push_back(std::move(o));
  }
  follow::AmountMap target;
  const follow::CodeMapper none = [](auto, auto, auto, auto) { return std::string(); };
  for (const char* mode : {"follow", "reverse"}) {
    follow::aggFollowReverseOrders(orders, mode, none, odds(), target, follow::parseRatioMicros("10000"));
    for (const auto& [code, amount] : target) {
      if (!odds().count(code) || amount <= 0 || amount > follow::kMaxFollowedAmount) std::abort();
    }
  }
  return 0;
}
