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

// The TG-bot users. A sync writes only the platform's columns, so it never undoes the
// operator's follow settings; those change only through the batch updates.
class TGUserRepository {
 public:
  explicit TGUserRepository(db::DB& db) : db_(&db) {}

  // All users in one transaction: all written or none.
  Error UpsertMany(const Context& ctx, const std::vector<model::TGUser>& users);
  // One bot's users, largest id first.
  Result<std::vector<model::TGUser>> ListByBotID(const Context& ctx, std::int64_t bot_id);
  Error UpdateBetModeByIDs(const Context& ctx, const std::vector<std::int64_t>& ids, std::string_view mode);
  Error UpdateBetEnabledByIDs(const Context& ctx, const std::vector<std::int64_t>& ids, std::int64_t enabled);
  Error UpdateBetRatioByIDs(const Context& ctx, const std::vector<std::int64_t>& ids, std::string_view ratio);

 private:
  db::DB* db_;
};

}  // namespace vo28::repo
