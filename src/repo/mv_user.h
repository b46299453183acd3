#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "model/followed_user.h"

namespace vo28::db {
class DB;
}

namespace vo28::repo {

// The partner-platform users; the twin of TGUserRepository, keyed by user_id.
class MVUserRepository {
 public:
  explicit MVUserRepository(db::DB& db) : db_(&db) {}

  Error UpsertMany(const Context& ctx, const std::vector<model::MVUser>& users);
  // Every user, largest user id first.
  Result<std::vector<model::MVUser>> ListAll(const Context& ctx);
  // The followed users with a user id above 0, in ListAll's order.
  Result<std::vector<model::MVUser>> ListEnabled(const Context& ctx);
  Error UpdateBetModeByIDs(const Context& ctx, const std::vector<std::int64_t>& ids, std::string_view mode);
  Error UpdateBetEnabledByIDs(const Context& ctx, const std::vector<std::int64_t>& ids, std::int64_t enabled);
  Error UpdateBetRatioByIDs(const Context& ctx, const std::vector<std::int64_t>& ids, std::string_view ratio);

 private:
  db::DB* db_;
};

}  // namespace vo28::repo
