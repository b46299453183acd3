/*
 * Builds the account choices for binding an agent member, maps labels back to account ids, and
 * summarises which other members share an account. followAccountChoices produces the label-to-id
 * map that labelOfAccount and followAccountLabelFunc read.
 */
#include "agent/binding.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/format.h"

namespace vo28::agent {

FollowChoices followAccountChoices(const std::vector<model::Account>& accounts) {
  FollowChoices c;
  // The unbound entry maps to "0", which followAccountLabelFunc skips because only positive ids
  // enter its map.
  c.labels.push_back(kUnboundChoice);
  c.values[kUnboundChoice] = "0";
  std::vector<const model::Account*> sorted;
  for (const auto& a : accounts) {
    // Accounts with a blank user name are left out; stable_sort keeps input order among equal ids.
    if (!TrimSpace(a.Username).empty()) sorted.push_back(&a);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) { return x->ID < y->ID; });
  for (auto* a : sorted) {
    // For example, user " bob " with ID 7 gives label "bob (#7)" with value "7".
    std::string label = fmt::format("{} (#{})", TrimSpace(a->Username), a->ID);
    c.labels.push_back(label);
    c.values[label] = std::to_string(a->ID);
  }
  return c;
}

std::string labelOfAccount(const std::map<std::string, std::string>& values, std::int64_t id) {
  std::string want = std::to_string(id);
  // The scan follows the map's label order, so if two labels share an id, the alphabetically first
  // one is returned.
  for (const auto& [label, v] : values) {
    if (v == want) return label;
  }
  return {};
}

std::function<std::string(std::int64_t)> followAccountLabelFunc(const FollowChoices& c) {
  std::map<std::int64_t, std::string> byID;
  for (const auto& [label, v] : c.values) {
    std::int64_t id = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), id);
    // A value must parse fully as decimal and be positive; "0" and "7x" are dropped.
    if (r.ec == std::errc() && r.ptr == v.data() + v.size() && id > 0) byID[id] = label;
  }
  return [byID = std::move(byID)](std::int64_t id) {
    auto it = byID.find(id);
    return it == byID.end() ? std::string() : it->second;
  };
}

BoundMembers membersBoundToAccount(const std::vector<model::AgentMember>& all, std::int64_t account_id,
                                   const std::string& member_id) {
  BoundMembers out;
  std::vector<std::string> ids;
  for (const auto& m : all) {
    if (m.FollowAccountID != account_id || m.MemberID == member_id) continue;
    ++out.count;
    // count covers every match, but only the first 8 login ids are kept. With 9 matches, the text
    // ends in "、…".
    if (ids.size() < 8) ids.emplace_back(TrimSpace(m.LoginID));
  }
  if (out.count > 8) ids.push_back("…");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out.text += "、";
    out.text += ids[i];
  }
  return out;
}

}  // namespace vo28::agent
