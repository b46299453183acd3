#pragma once
// The bet-records page's data: an account's simulated records and its orders of the order
// log grouped into one row per issue (newest issue first), the two statistics lines, and the
// display rules of the records that other pages share. Everything here runs off the UI
// thread; the page only takes the finished rows.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/money.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AccountRepository;
class AppSettingRepository;
}  // namespace vo28::repo

namespace vo28::records {

// One shown issue row (and, while loading, one order).
struct simRecordRow {
  std::string Time, Issue, Lottery, Source, Follow, Env, Content, Amount, Profit, State, BetOK;
  std::string BetMode, Status, BetContent, Code, HitStatus;
  bool Real = false, Settled = false;
  std::string FollowMode, SourceUser;
};

struct stats3 {
  int total = 0, hit = 0;
  Cents profit = 0;
};
struct simRealStats {
  int realTotal = 0, realHit = 0;
  std::map<std::string, stats3> realBy;
  int simTotal = 0, simHit = 0;
  Cents simProfit = 0;
  std::map<std::string, stats3> simBy;
};

// Display rules.
std::pair<std::string, std::string> simPlayAndContent(std::string_view code);
std::pair<std::string, std::string> simCodePositionContent(std::string_view code);
std::string formatSignedProfit(std::string_view text);
std::string formatSignedProfit(Cents c);
std::string formatBetAmountText(Cents c);
// A stored UTC time as "MM-DD HH:MM:SS" in the machine's local zone ("-" for blank).
std::string formatBetTime(std::string_view text);
// "双面", "组合", "单球1-3" or "".
std::string kindForKeyCode(std::string_view code);
// The source label of the order log's rows from the account's bet mode.
std::string realSourceLabel(std::string_view betMode);
// Issue order of the groups: numbers when both are numbers and differ, else text; highest first.
bool issueKeyGreater(std::string_view a, std::string_view b);

std::string simStatsRealLine(const simRealStats& s);
std::string simStatsSimLine(const simRealStats& s);
// The detail box of one row.
std::string simRecordDetailText(const simRecordRow& r);

struct BetRecordsPage {
  bool ok = false;  // false: the simulated records could not be read; the page keeps its content
  std::vector<simRecordRow> rows;
  std::string simLine, realLine;
  int realRows = 0;  // sum of realCount over the rows... counted per row as in the log line
  std::vector<std::string> logs;
};

class BetRecordsLoader {
 public:
  BetRecordsLoader(db::DB* db, repo::AccountRepository* accounts, repo::AppSettingRepository* settings)
      : db_(db), accounts_(accounts), settings_(settings) {}

  simRealStats loadSimRealStatsBreakdown(const Context& ctx, std::int64_t accountId, std::string_view lotteryType);
  // The rows of one account for the page's lottery type (code) and its label.
  BetRecordsPage load(const Context& ctx, std::int64_t accountId, std::string_view betMode,
                      std::string_view lotteryType, std::string_view lotteryLabel);

 private:
  db::DB* db_;
  repo::AccountRepository* accounts_;
  repo::AppSettingRepository* settings_;
};

}  // namespace vo28::records
