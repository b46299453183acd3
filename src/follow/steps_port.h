#pragma once
// The shared bet steps as the follow placers use them: local odds, the per-issue cap and the
// quota, amount fitting, the limit check, the site's game type and the order log. The
// betting engine's steps stand behind it (StepsAdapter).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "api/placebet.h"
#include "api/site_request.h"
#include "core/context.h"
#include "core/error.h"
#include "core/money.h"
#include "model/account.h"

namespace vo28::betting {
class BetSteps;
}

namespace vo28::follow {

struct StepLimit {
  std::string source;  // "", "quota" or "bet_max_total_per_issue"
  Cents limit = 0;     // 0: none
};

struct StepFit {
  std::map<std::string, Cents> amounts;
  std::string message;  // empty when nothing was scaled
};

class StepsPort {
 public:
  virtual ~StepsPort() = default;
  // The local odds rows of a plane ("main" or "single13"); nothing when none are usable.
  virtual std::optional<std::map<std::string, api::PlaceBetOddsRow>> LocalOdds(const Context& ctx, std::int64_t id,
                                                                               std::string_view lotteryType,
                                                                               std::string_view plane) = 0;
  // The configured per-issue cap alone (no quota).
  virtual StepLimit Cap(const Context& ctx, const model::Account& account) = 0;
  // The account's quota as a limit.
  virtual StepLimit Quota(const model::Account& account) = 0;
  virtual bool ScaleEnabled(const Context& ctx) = 0;
  virtual StepFit Fit(const std::map<std::string, Cents>& amounts, const StepLimit& limit, bool scale) = 0;
  // The refusal text when `total` exceeds the limit; nothing when it may be placed.
  virtual std::optional<std::string> Check(Cents total, bool simulated, const StepLimit& limit) = 0;
  virtual std::string ResolveGT(const Context& ctx, const api::Client* client, std::string_view base,
                                std::string_view lotteryType, const model::Account& account, std::string_view pan,
                                const api::RequestOptions& opts) = 0;
  virtual Error SaveOrders(const Context& ctx, std::int64_t id, std::string_view lotteryType, std::string_view issue,
                           std::string_view betEnv, std::string_view followMode, std::string_view sourceUser,
                           const std::vector<api::ConfirmBetItem>& items) = 0;
  // The refresh requests after order-log rows were written with simulated records.
  virtual void OrdersWritten() = 0;
};

// The port over the betting engine's steps.
std::unique_ptr<StepsPort> StepsAdapter(betting::BetSteps& steps);

}  // namespace vo28::follow
