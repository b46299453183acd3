#pragma once
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace vo28::db {
class DB;
}

namespace vo28::repo {

// The key/value store of settings and run-time state. The API keys and the agent session
// are protected at rest and come back in the clear.
class AppSettingRepository {
 public:
  explicit AppSettingRepository(db::DB& db) : db_(&db) {}

  // The stored value, unchanged; "" for a missing key as for an empty value.
  Result<std::string> Get(const Context& ctx, std::string_view key);
  // Inserts or replaces the value; updated_at becomes the database's current time.
  Error Set(const Context& ctx, std::string_view key, std::string_view value);

  // Keys whose values are secrets.
  static bool IsSecretKey(std::string_view key);

 private:
  db::DB* db_;
};

}  // namespace vo28::repo
