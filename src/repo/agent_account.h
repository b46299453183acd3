#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "model/agent.h"

namespace vo28::db {
class DB;
}

namespace vo28::repo {

// The saved agent back-office logins. Password, browser cookie and session JSON are
// protected at rest.
class AgentAccountRepository {
 public:
  explicit AgentAccountRepository(db::DB& db) : db_(&db) {}

  // Every login, oldest first.
  Result<std::vector<model::AgentAccount>> List(const Context& ctx);
  // An empty record (ID 0) and no error when there is no such row.
  Result<model::AgentAccount> GetByID(const Context& ctx, std::int64_t id);
  Result<std::int64_t> Insert(const Context& ctx, const model::AgentAccount& a);
  // Line, account, password, browser cookie and auto-sync of the record's row.
  Error Update(const Context& ctx, const model::AgentAccount& a);
  Error SaveSession(const Context& ctx, std::int64_t id, std::string_view session_json, std::string_view uid,
                    std::string_view status, std::string_view login_at);
  // Deletes the login; its members stay. An id that matches no row is an error.
  Error Delete(const Context& ctx, std::int64_t id);
  Error SaveSyncStat(const Context& ctx, std::int64_t id, std::int64_t member_count, std::string_view last_sync_at);

 private:
  db::DB* db_;
};

}  // namespace vo28::repo
