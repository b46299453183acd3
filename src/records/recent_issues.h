#pragma once
// The recent-issues summary below the settled-today list: the account's own bets summed per
// issue, 30 issues a page, newest first; from the simulated records for a simulated account,
// else from the order log evaluated against the stored draws.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace vo28::db {
class DB;
}

namespace vo28::records {

inline constexpr int kRecentIssuesPerPage = 30;

struct recentIssueRow {
  std::string Issue, Draw, Sum, SizeParity, Source, Follow, Env, Amount, Orders, Ball1, Ball2, Ball3, MainAmt, Hit,
      Miss, Pending, WinAmt, LossAmt, Profit, AvgOdds = "-", HitNote, FirstAt, LastAt;
};

// Column c of a row in the table's order (HitNote last); empty outside.
std::string recentIssueValue(const std::vector<recentIssueRow>& rows, int row, int col);
inline constexpr int kRecentIssueColumns = 23;

struct RecentIssuesResult {
  std::vector<recentIssueRow> rows;
  std::vector<std::string> logs;
};

RecentIssuesResult loadRecentIssueRowsWithSource(db::DB* db, const Context& ctx, std::int64_t accountId,
                                                 std::string_view lotteryType, bool simulated,
                                                 std::string_view sourceLabel, int page);

// The label line above the table and the count line.
std::string recentIssueLabelText(const std::vector<recentIssueRow>& rows, int page, bool simulated);
std::string recentIssuePageText(const std::vector<recentIssueRow>& rows, int page);

}  // namespace vo28::records
