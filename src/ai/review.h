#pragma once
// The bet review the AI is shown before each request: the account's settled record of one
// lottery type (settled simulated records with their stored profit, real orders whose draw
// is stored, evaluated here), summed up as an analysis, up to 120 detail lines newest first
// and a one-line summary. Only the newest settled rows of the review window are read, each
// table through its (account, lottery type, id) index, so the cost stays flat however long
// the history grows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/money.h"

namespace vo28::db {
class DB;
}

namespace vo28::ai {

// The newest settled rows read from each table.
inline constexpr int kReviewWindow = 1000;
inline constexpr int kReviewDetailLines = 120;

struct ReviewRow {
  std::int64_t id = 0;
  std::string issue;
  std::int64_t issueNum = 0;
  std::string code;
  Cents amount = 0;
  Cents pl = 0;
  std::string env;
  std::string src;
};

struct BetReview {
  std::string analysis;
  std::vector<std::string> details;  // newest first
  std::string summary;
};

// The profit of a real order on its draw: unreadable balls give 0; a winning code pays
// (odds − 1) × amount with odds 2 when they are not above 1 (JND282 keeps its sums 13 and 14
// rules); a losing code loses the amount, a dragon/tiger bet on a tie is refunded.
Cents evaluateRealOrder(std::string_view lotteryType, std::string_view code, Cents amount, std::string_view odds,
                        std::string_view openResult);

// The texts of a set of rows (sorted here by issue number, id, code).
BetReview summarizeReview(std::vector<ReviewRow> rows);

// aiLoadBetReviewForMoney: reads and summarises; empty texts without a database.
BetReview aiLoadBetReviewForMoney(const Context& ctx, db::DB* db, std::int64_t accountId,
                                  std::string_view lotteryType, int window = kReviewWindow);

}  // namespace vo28::ai
