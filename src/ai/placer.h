#pragma once
// The placer of ai_strategy accounts (aiPredictPlaceOne): the account's last 200 draws and
// local odds of both planes, the AI item selection, then the road of every placer: the
// site's game type, the amounts fitted to the per-issue limit without going below the value
// limits' minimums, the total limit, and the simulated records or the engine's confirm-bet
// step, each followed by the order log. An issue is bet at most once: before anything else
// (and before the AI is asked) the placer checks the placed set, the order log, the send
// records and, for a simulated account, its simulated records; a lost confirm-bet answer
// counts as placed and is never sent again.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/selection.h"
#include "betting/runner.h"
#include "betting/steps.h"
#include "records/sim_records.h"

namespace vo28::ai {

// The sum of the whole amounts (above 0) of the items whose code begins with a prefix; "0"
// when none.
std::string formatAIGroupAmount(const std::vector<api::ConfirmBetItem>& items,
                                const std::vector<std::string_view>& prefixes);

inline constexpr int kAIDrawCount = 200;
inline constexpr int kAIMinDraws = 30;

class AIPlacer final : public betting::Placer {
 public:
  // `selection.Log` is filled with the engine's log when unset.
  AIPlacer(betting::BetEngine& engine, betting::BetSteps& steps, records::SimRecords& sim, SelectionDeps selection);

  Error PlaceOne(betting::PlaceCall& call) override;

 private:
  void log(std::string line);
  betting::BetEngine& engine_;
  betting::BetSteps& steps_;
  records::SimRecords& sim_;
  SelectionDeps sel_;
};

// Registers the AI placer for the bet mode ai_strategy; returns it.
std::shared_ptr<AIPlacer> InstallAIPlacer(betting::BetEngine& engine, betting::BetSteps& steps,
                                          records::SimRecords& sim, SelectionDeps selection);

}  // namespace vo28::ai
