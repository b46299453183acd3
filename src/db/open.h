#pragma once
// Opening app.db: the pool, the schema, the draw clean-up, the migrations and data
// fix-ups, and the delayed refresh of the query planner's statistics.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "db/db.h"

namespace vo28::db {

// Opens (or creates) the database at `path` and brings it to the current layout. The
// statistics refresh runs in the background on ctx's clock, 8 s later. On an error nothing
// stays open.
Result<std::unique_ptr<DB>> Open(const Context& ctx, const std::string& path);

// The steps of Open, in their order (exposed for tests).
Error applySchema(const Context& ctx, DB& db);
// "CREATE TABLE <name> (...)" with the current layout of agent_members.
std::string agentMembersTableSQL(std::string_view name);
Error migrateAgentMembersOwner(const Context& ctx, DB& db);
Error applyMigrations(const Context& ctx, DB& db);
void applyFixups(const Context& ctx, DB& db);

// Runs ANALYZE unless the setting db_analyzed_at holds an RFC 3339 time less than 24 hours
// before `now`; the time it took (zero when nothing was done).
Result<std::chrono::nanoseconds> analyzeIfStale(const Context& ctx, DB& db, WallTime now);

// Starts the background task of `db` that waits kAnalyzeDelay on ctx's clock, then runs
// analyzeIfStale within kAnalyzeLimit and reports the time it took on standard error.
void startAnalyzeTask(const Context& ctx, DB& db);

inline constexpr std::chrono::seconds kAnalyzeDelay{8};
inline constexpr std::chrono::seconds kAnalyzeLimit{180};

}  // namespace vo28::db
