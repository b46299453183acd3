#pragma once
// Which items one plane gets on an issue, by the plan's mode: rolling sum-bet lines or
// per-issue sum picks, the open-buy or dragon/tiger map, fixed numbers under martingale, and
// the random builders when none of these applies or has the draws it needs.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "model/random_plan.h"
#include "plans/martingale.h"
#include "plans/plan_types.h"
#include "plans/random_pick_fwd.h"
#include "plans/random_source.h"

namespace vo28::plans {

// What the selection reads and writes besides its arguments (the database in production).
class PlanData {
 public:
  virtual ~PlanData() = default;
  // Up to `count` stored draws before the current issue, newest first.
  virtual std::vector<Draw> prevDraws(int count) = 0;
  virtual MartingaleState loadState(std::string_view mode) = 0;
  virtual void saveState(std::string_view mode, const MartingaleState& state) = 0;
};

struct Selection {
  Items items;
  bool decided = false;    // the mode handled the issue itself: no items is no error
  bool linesUsed = false;  // rolling sum-bet lines (amounts are the lines' own)
  bool sumMode = false;
};

// The fixed-number map of the state's numbers by slot, without the balls to renew.
FixedNumbers fixedNumbersFromState(const MartingalePlan& mp, const LogFn& log);

// `plan` is the working plan whose martingale switch the placer has set; `mp` the prepared
// martingale plan (its state receives the carried lines).
Result<Selection> selectPlaneItems(std::string_view plane, const model::RandomPlanConfig& plan, const OddsMap& odds,
                                   MartingalePlan& mp, std::string_view issue, PlanData& data, RandomSource& rnd,
                                   const LogFn& log);

}  // namespace vo28::plans
