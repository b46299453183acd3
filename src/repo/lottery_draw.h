#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace vo28::db {
class DB;
}

namespace vo28::repo {

// One stored draw, as the site gives it. A row is identified by account id, lottery type
// and issue.
struct LotteryDraw {
  std::string Issue;
  std::string DrawTime;
  std::string OpenResult;  // blank before the draw
  std::string Dayweek;
  long long Status = 0;

  bool operator==(const LotteryDraw&) const = default;
};

// A digit-only issue without leading zeros ("0" for all zeros); any other issue trimmed.
std::string normalizeDrawIssue(std::string_view issue);

// The draws that the account pollers, the bet runner and the report pages fetch, kept per
// account. Holds only the shared handle.
class LotteryDrawRepository {
 public:
  explicit LotteryDrawRepository(db::DB& db) : db_(&db) {}

  // Writes one account's draws of one lottery type and date in one transaction. A stored
  // draw time, result or weekday is never overwritten with a blank; the status always is.
  // The lottery type is stored trimmed and upper-cased, as every writer stores it.
  Result<std::int64_t> UpsertMany(const Context& ctx, std::int64_t account_id, std::string_view lottery_type,
                                  std::string_view lottery_date, const std::vector<LotteryDraw>& draws);
  // The account's draws of one type fetched under one date (exact text), newest first.
  Result<std::vector<LotteryDraw>> ListByAccountDate(const Context& ctx, std::int64_t account_id,
                                                     std::string_view lottery_type, std::string_view lottery_date);

 private:
  db::DB* db_;
};

}  // namespace vo28::repo
