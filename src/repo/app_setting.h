#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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
  explicit AppSettingRepository(db::DB& db);

  // The stored value, unchanged; "" for a missing key as for an empty value.
  Result<std::string> Get(const Context& ctx, std::string_view key);
  // The same for the settings a pass reads every second: kept in memory (secrets excepted)
  // until the table is written again through the database handle.
  Result<std::string> GetCached(const Context& ctx, std::string_view key);
  // Inserts or replaces the value; updated_at becomes the database's current time.
  Error Set(const Context& ctx, std::string_view key, std::string_view value);

  // Keys whose values are secrets.
  static bool IsSecretKey(std::string_view key);

 private:
  db::DB* db_;
  struct Cache {
    std::mutex mu;
    std::uint64_t version = 0;
    std::map<std::string, std::string, std::less<>> values;
  };
  std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

}  // namespace vo28::repo
