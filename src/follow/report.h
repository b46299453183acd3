#pragma once
// The follow report's data: per source and member-site issue, the followed users' source
// orders beside the orders this system placed for them, and the details of one issue.
//
// The summary is kept incrementally: source orders and own orders are only ever appended,
// so each refresh reads the rows added since the last one (by row id, the primary key)
// instead of grouping both whole tables every 3 s. The users' follow settings and the
// accounts' bet modes, which do change, are read fresh on every refresh (small tables).
// Only what can still be shown is kept: the newest kFollowSummaryLimit issues of each source,
// and our own orders of those issues or of the newest kFollowSummaryLimit issues we bet in;
// rows of older issues that come in late are passed over. Memory stays flat however long the
// program runs.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/money.h"
#include "follow/pair_rows.h"

namespace vo28::db {
class DB;
}

namespace vo28::follow {

struct FollowSummaryRow {
  std::string Source;  // "tg" or "mv"
  std::string Issue;   // the member-site issue
  int Users = 0;
  int FollowUsers = 0;
  int ReverseUsers = 0;
  int Orders = 0;
  Cents Amount = 0;
  int LocalOrders = 0;
  Cents LocalAmount = 0;

  bool operator==(const FollowSummaryRow&) const = default;
};

inline constexpr int kFollowSummaryLimit = 200;
inline constexpr int kFollowDetailLimit = 2000;

class FollowSummaryStore {
 public:
  // Reads what was added since the last call and returns the newest `limit` groups (by the
  // issue as a number, descending) of `filter` ("tg", "mv" or "" for both). A failure of the
  // source-order read is the error; the follow settings and own orders are best effort.
  Result<std::vector<FollowSummaryRow>> Query(const Context& ctx, db::DB& db, std::string_view filter,
                                              int limit = kFollowSummaryLimit);
  // Groups and own-order entries held (for the memory bound).
  std::size_t KeptEntries();

 private:
  // Normalised issues (model::normalizeIssue) in numeric order.
  struct IssueLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  struct Group {
    std::set<std::int64_t> users;
    int orders = 0;
    Cents amount = 0;
  };
  struct Own {
    int orders = 0;
    Cents amount = 0;
  };
  Error readSources(const Context& ctx, db::DB& db);
  Error readOwn(const Context& ctx, db::DB& db);
  void prune();

  std::mutex mu_;  // one refresh at a time; the maps below
  std::int64_t last_source_id_ = 0;
  std::int64_t last_own_id_ = 0;
  std::map<std::pair<std::string, std::string>, Group> groups_;  // (source, normalised issue)
  std::map<std::string, std::map<std::int64_t, Own>, IssueLess> own_;  // normalised issue -> account id
  // Rows below a floor are no longer kept (see prune).
  std::map<std::string, std::string> source_floor_;  // source -> oldest issue kept
  std::string own_floor_;
};

// The source orders of one issue with their users' follow settings (at most 2000).
Result<std::vector<FollowDetailRow>> queryFollowDetails(const Context& ctx, db::DB& db, std::string_view source,
                                                        std::string_view issue);
// Our real orders of one issue from accounts in the matching follow bet mode (at most 2000).
Result<std::vector<FollowLocalRow>> queryFollowLocalDetails(const Context& ctx, db::DB& db, std::string_view source,
                                                            std::string_view issue);

// "全部：共 3 期，源金额合计 12.50（选中某一期看明细）".
std::string followSummaryHint(std::string_view filter, const std::vector<FollowSummaryRow>& rows);
// "TG投注 期号 500：网站 2 人（跟投 1 人 / 反投 1 人）下 3 注共 30 元　→　我们下 2 注共 20 元".
std::string followDetailHint(const FollowSummaryRow& row);

// A scheduled refresh may run when none ran before or at least a second has passed.
bool followReportRefreshDue(std::optional<std::chrono::steady_clock::time_point> last,
                            std::chrono::steady_clock::time_point now);

}  // namespace vo28::follow
