#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "model/agent.h"

namespace vo28::db {
class DB;
}

namespace vo28::repo {

// The members of each agent login. A sync writes only what the back office owns; the
// follow settings and the account binding belong to the operator.
class AgentMemberRepository {
 public:
  explicit AgentMemberRepository(db::DB& db) : db_(&db) {}

  // One transaction; members with a blank member id are skipped.
  Error UpsertMany(const Context& ctx, std::int64_t owner_id, const std::vector<model::AgentMember>& members);
  // One owner's members by login id; an owner id of 0 or less lists nothing.
  Result<std::vector<model::AgentMember>> ListByOwner(const Context& ctx, std::int64_t owner_id);
  // Followed members of every owner bound to no account or to this one, one row per member id.
  Result<std::vector<model::AgentMember>> ListEnabledForAccount(const Context& ctx, std::int64_t account_id);
  // Followed members bound to this account, one row per member id.
  Result<std::vector<model::AgentMember>> ListEnabledBoundTo(const Context& ctx, std::int64_t account_id);
  // Writes of one member fail when no row of that owner has the member id.
  Error UpdateBetConfig(const Context& ctx, std::int64_t owner_id, std::string_view member_id, std::string_view mode,
                        bool enabled, std::string_view ratio);
  // One statement per member, no transaction: the first failure stops, earlier ones stay.
  Error UpdateBetModeEnabled(const Context& ctx, std::int64_t owner_id, const std::vector<std::string>& member_ids,
                             std::string_view mode, bool enabled);
  // Only bet_enabled of each member; one statement per member, the first failure stops.
  Error UpdateBetEnabled(const Context& ctx, std::int64_t owner_id, const std::vector<std::string>& member_ids,
                         bool enabled);
  Error UpdateBetRatio(const Context& ctx, std::int64_t owner_id, const std::vector<std::string>& member_ids,
                       std::string_view ratio);
  // The member dialog's save: mode, ratio, flag and bound account (0: none) in one statement,
  // so the member is never left on and bound to nobody by a write that failed half-way.
  Error UpdateBetConfigAndBinding(const Context& ctx, std::int64_t owner_id, std::string_view member_id,
                                  std::string_view mode, bool enabled, std::string_view ratio,
                                  std::int64_t account_id);
  Error SetEnabledAll(const Context& ctx, std::int64_t owner_id, bool enabled);
  // Followed members per bound account id (0 = not bound), over every owner.
  Result<std::map<std::int64_t, std::int64_t>> EnabledBindingCounts(const Context& ctx);

 private:
  Result<std::vector<model::AgentMember>> list(const Context& ctx, const std::string& where, std::int64_t id,
                                               bool unique_members);
  db::DB* db_;
};

}  // namespace vo28::repo
