#pragma once
// The home page's two order tables without a window: above, the orders still open around the
// current issue (real orders of the order log and simulated records of every account); below,
// every order of the previous issue with its outcome. Both read only the orders of the issues
// they show, through the numeric issue indexes of the two tables.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/time_source.h"

namespace vo28::db {
class DB;
}

namespace vo28::records::homeorders {

struct CurrentIssueOrderRow {
  std::string Username, Issue, Source, Play, BetItem, Amount, BetEnv;
  std::string CreatedAt;  // as stored (UTC); not shown
};

struct PreviousIssueOrderRow {
  std::string Username, Issue, Source, Play, BetItem, Amount, Profit, HitStatus, BetEnv;
};

// One recent draw as the signature sees it.
struct DrawSig {
  std::string Issue, OpenResult, DrawTime;
};

// --- pure rules ---

// "真实" for real, "模拟" for simulated (any letter case, the long forms too), else trimmed.
std::string displayBetEnv(std::string_view env);
// (play name, Chinese name) of a key code.
std::pair<std::string, std::string> simPlayAndContent(std::string_view keyCode);
// A number with two decimals ("0.00" near zero, no plus sign); other texts trimmed.
std::string formatSignedProfit(std::string_view text);
// The issue before the given one as decimal text; "" when it gives no positive number.
std::string previousIssueString(std::string_view issue);
// The source label of an order-log row from its account's bet mode, and of a simulated record
// from its own label.
std::string orderSourceLabel(std::string_view accountBetMode);
std::string simSourceLabel(std::string_view recordBetMode);
// The issue of the rows with the greatest number (the first such row's trimmed text).
std::string latestIssueFromCurrentRows(const std::vector<CurrentIssueOrderRow>& rows);
// Drops rows more than two issues behind the base issue; without a numeric base, rows created
// (UTC text) before `utcCutoff`.
void dropStaleUnsettledOrders(std::vector<CurrentIssueOrderRow>& rows, std::string_view base, std::string_view utcCutoff);
// FNV-1a 64 of the contents, lower-case hex; the draws count only when they were loaded.
std::string currentIssueSig(const std::vector<CurrentIssueOrderRow>& upper,
                            const std::vector<PreviousIssueOrderRow>& lower,
                            const std::optional<std::vector<DrawSig>>& draws);

// What a refresh reads of the window, copied on the UI thread.
struct LoadInput {
  std::string LastInstallIssue;       // the window issue poll's issue
  int AccountRows = 0;                // rows of the account table
  std::int64_t SelectedAccount = 0;   // the account table's current (or first) row; 0: none
  std::string SettingsLotteryType;    // the online-bet page's selected lottery type
};

struct LoadOutput {
  std::vector<CurrentIssueOrderRow> Upper;
  std::vector<PreviousIssueOrderRow> Lower;
  std::string Base;  // the base issue
  bool Loaded = false;
};

class Loader {
 public:
  using LogFn = std::function<void(std::string)>;
  Loader(db::DB* db, TimeSource& ts, LogFn log) : db_(db), ts_(ts), log_(std::move(log)) {}

  LoadOutput loadCurrentIssueOrdersData(const Context& ctx, const LoadInput& in);
  Result<std::vector<PreviousIssueOrderRow>> loadPreviousIssueOrdersData(const Context& ctx, std::string_view base,
                                                                          std::string_view settingsLotteryType);
  std::vector<CurrentIssueOrderRow> loadRecentBetsFallback(const Context& ctx);
  // The greatest issue (as a number) stored in the order log or the simulated records.
  std::string latestIssueFromDB(const Context& ctx);

 private:
  bool diagAllowed();
  void logCurrentIssueFallback(const Context& ctx, int count, const std::string& base);
  void logCurrentIssueDiagnostics(const Context& ctx, int count, const std::string& base, std::int64_t account);

  db::DB* db_;
  TimeSource& ts_;
  LogFn log_;
  std::mutex mu_;
  std::optional<SteadyTime> diagAt_;
};

}  // namespace vo28::records::homeorders
