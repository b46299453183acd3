#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

  // The stored value, unchanged; "" for a missing key as for an empty value. Kept in memory
  // (secrets excepted) until its row is written again through the database handle, or, for a
  // missing key, until a row is added: the runners read the same settings at every pass and
  // every placement, and one runner's write of its own ladder state must not send every other
  // runner back to the database for all of them.
  Result<std::string> Get(const Context& ctx, std::string_view key);
  // Inserts or replaces the value; updated_at becomes the database's current time.
  Error Set(const Context& ctx, std::string_view key, std::string_view value);

  // Keys whose values are secrets.
  static bool IsSecretKey(std::string_view key);

 private:
  db::DB* db_;
  // A key's value as read, with what says whether it still holds: the version of its row, or
  // for a key without a row the version of the table's set of rows (a key is never renamed in
  // place: a setting is only inserted, updated or deleted).
  struct Kept {
    std::string value;
    std::optional<std::int64_t> rowid;
    std::uint64_t version = 0;
  };
  struct Cache {
    std::mutex mu;
    std::map<std::string, Kept, std::less<>> values;
  };
  std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

}  // namespace vo28::repo
