#pragma once
// What the plans keep and read in the database: the martingale state in app_settings, the
// earlier draws of an issue, the previous issue's orders and whether they are still open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "plans/martingale.h"
#include "plans/selection.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AppSettingRepository;
}

namespace vo28::plans {

// The state of the account and mode; empty when nothing usable is stored (the martingale
// mode also reads the older key).
MartingaleState loadMartingaleState(const Context& ctx, repo::AppSettingRepository& settings, std::int64_t account_id,
                                    std::string_view mode);
// Writes the state under the mode's key; failures are ignored (the next save overwrites).
void saveMartingaleState(const Context& ctx, repo::AppSettingRepository& settings, std::int64_t account_id,
                         std::string_view mode, const MartingaleState& state);

// Up to `count` stored draws with a result before the issue (numeric order), newest first.
std::vector<Draw> loadPrevDrawsForIssue(const Context& ctx, db::DB& db, std::int64_t account_id,
                                        std::string_view lottery_type, std::string_view issue, int count);

// The previous placed issue of the account and its codes, with its draw.
struct LastIssueOrders {
  std::string PrevIssue;  // digits
  Draw DrawBalls{};
  std::vector<std::string> Codes;
};
// Nothing when the account has no earlier order, its draw is not stored yet or a query fails.
std::optional<LastIssueOrders> lastIssueOrders(const Context& ctx, db::DB& db, std::int64_t account_id,
                                               std::string_view lottery_type, std::string_view issue,
                                               std::string_view bet_env);
std::optional<PrevIssueResult> lastIssueResult(const Context& ctx, db::DB& db, std::int64_t account_id,
                                               std::string_view lottery_type, std::string_view issue,
                                               std::string_view bet_env, const HitFn& hit);

// Whether the account's orders of the issue before this one (issue − 1), made within the last
// 10 minutes, still wait for their draw; with that previous issue.
struct PrevUnsettled {
  bool unsettled = false;
  std::string prevIssue;
};
PrevUnsettled previousIssueOrdersUnsettled(const Context& ctx, db::DB& db, std::int64_t account_id,
                                           std::string_view lottery_type, std::string_view issue,
                                           std::string_view bet_env);

// The selection's data of one account and issue, on the database.
class DbPlanData final : public PlanData {
 public:
  DbPlanData(const Context& ctx, db::DB& db, repo::AppSettingRepository& settings, std::int64_t account_id,
             std::string lottery_type, std::string issue)
      : ctx_(ctx), db_(db), settings_(settings), id_(account_id), type_(std::move(lottery_type)), issue_(std::move(issue)) {}
  std::vector<Draw> prevDraws(int count) override;
  MartingaleState loadState(std::string_view mode) override;
  void saveState(std::string_view mode, const MartingaleState& state) override;

 private:
  const Context& ctx_;
  db::DB& db_;
  repo::AppSettingRepository& settings_;
  std::int64_t id_;
  std::string type_, issue_;
};

}  // namespace vo28::plans
