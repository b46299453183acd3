#pragma once
// The placer of random_bet accounts: for one account and issue it works out the planes of the
// plan, and for each plane not yet placed builds the items by the plan's mode, gives them
// their martingale amounts, fits them to the floors and the per-issue limit, resolves the
// site's game type and either records them as simulated bets or sends them through the
// confirm-bet step and writes the order log. The martingale state moves only after a bet the
// site took (or a simulated record); an unknown outcome keeps the plane placed and the state
// where it was.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "betting/runner.h"
#include "betting/steps.h"
#include "core/money.h"
#include "model/random_plan.h"
#include "plans/martingale.h"
#include "plans/random_source.h"
#include "records/sim_records.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AppSettingRepository;
}

namespace vo28::plans {

// The martingale plan of one plane step: the stored state of the plan's mode moved by the
// previous issue's result (read with the account's bet environment).
MartingalePlan prepareMartingalePlan(const Context& ctx, db::DB& db, repo::AppSettingRepository& settings,
                                     std::string_view lottery_type, std::string_view issue,
                                     const model::Account& account, const model::RandomPlanConfig& plan,
                                     const LogFn& log);

class RandomPlacer final : public betting::Placer {
 public:
  RandomPlacer(betting::BetEngine& engine, betting::BetSteps& steps, records::SimRecords& sim, db::DB& db,
               repo::AppSettingRepository& settings, RandomSource& rnd = DefaultRandom())
      : engine_(engine), steps_(steps), sim_(sim), db_(db), settings_(settings), rnd_(rnd) {}

  // randomBetPlaceOne: none when a plane was placed, skipped as placed before or ended
  // without error; else the first plane's error.
  Error PlaceOne(betting::PlaceCall& call) override;
  // The planes the account's plan bets on.
  std::vector<std::string> RequiredPlanes(const model::Account& account) override;

  // randomBetPlaceOnePlane; `total` (may be null) is the issue's running total.
  Error placeOnePlane(betting::PlaceCall& call, Cents* total, std::string_view plane,
                      const model::RandomPlanConfig& plan);

 private:
  void log(std::string line);

  betting::BetEngine& engine_;
  betting::BetSteps& steps_;
  records::SimRecords& sim_;
  db::DB& db_;
  repo::AppSettingRepository& settings_;
  RandomSource& rnd_;
};

// Registers the placer for the bet mode random_bet and the previous-issue query that the
// realtime trigger asks; returns the placer.
std::shared_ptr<RandomPlacer> InstallRandomPlans(betting::BetEngine& engine, betting::BetSteps& steps,
                                                 records::SimRecords& sim, db::DB& db,
                                                 repo::AppSettingRepository& settings);

}  // namespace vo28::plans
