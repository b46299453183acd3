#pragma once
// The vocabulary of binding an agent member to one betting account: the choices the member
// dialog offers, the label of a bound account and the other members bound to an account.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/account.h"
#include "model/agent.h"

namespace vo28::agent {

inline constexpr const char* kUnboundChoice = "不绑定（任意账号可跟）";

struct FollowChoices {
  std::vector<std::string> labels;            // in order, the unbound entry first
  std::map<std::string, std::string> values;  // label → account id as decimal text
};

// The unbound entry, then "%s (#%d)" per account with a user name, by ascending id.
FollowChoices followAccountChoices(const std::vector<model::Account>& accounts);
// The label whose value is `id`; "" when none has it.
std::string labelOfAccount(const std::map<std::string, std::string>& values, std::int64_t id);
// Account id → label for the bound accounts (id 0 and unknown ids give "").
std::function<std::string(std::int64_t)> followAccountLabelFunc(const FollowChoices& c);

struct BoundMembers {
  int count = 0;
  std::string text;  // trimmed login ids joined by "、", at most 8 then "…"
};
// The members bound to `account_id` other than `member_id`.
BoundMembers membersBoundToAccount(const std::vector<model::AgentMember>& all, std::int64_t account_id,
                                   const std::string& member_id);

}  // namespace vo28::agent
