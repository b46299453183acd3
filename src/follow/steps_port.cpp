/*
 * Adapts the betting engine's BetSteps to the follow placers' StepsPort. Each override forwards to
 * one BetSteps call or one betting free function, and StepLimit is converted to and from
 * betting::BetLimit field by field. The adapter holds a reference rather than a copy, so the
 * BetSteps given to StepsAdapter must outlive the returned port.
 */
#include "follow/steps_port.h"

#include "betting/steps.h"

namespace vo28::follow {
namespace {

// The two limit types carry the same pair (source, limit in cents), so the conversion copies both
// fields in both directions.
betting::BetLimit toBet(const StepLimit& l) { return {l.source, l.limit}; }
StepLimit fromBet(const betting::BetLimit& l) { return {l.source, l.limit}; }

class Adapter : public StepsPort {
 public:
  explicit Adapter(betting::BetSteps& s) : s_(s) {}

  std::optional<std::map<std::string, api::PlaceBetOddsRow>> LocalOdds(const Context& ctx, std::int64_t id,
                                                                       std::string_view lotteryType,
                                                                       std::string_view plane) override {
    return s_.loadLocalOddsMap(ctx, id, lotteryType, plane);
  }
  StepLimit Cap(const Context& ctx, const model::Account& account) override {
    // Cap works on a copy whose quota is cleared, so betAmountLimit answers with the configured
    // per-issue cap alone while the caller's account stays untouched; the quota is reported
    // separately by Quota.
    model::Account without_quota = account;
    without_quota.QuotaAmount.clear();
    return fromBet(s_.betAmountLimit(ctx, without_quota));
  }
  StepLimit Quota(const model::Account& account) override {
    // No cap is passed here, only the parsed quota, so the resulting limit comes from the quota
    // alone.
    return fromBet(betting::betAmountLimitOf(std::nullopt, ParseCents(account.QuotaAmount)));
  }
  bool ScaleEnabled(const Context& ctx) override { return s_.betScaleToLimitEnabled(ctx); }
  StepFit Fit(const std::map<std::string, Cents>& amounts, const StepLimit& limit, bool scale) override {
    auto r = betting::fitBetAmountMapTo(amounts, toBet(limit), scale);
    return {std::move(r.amounts), std::move(r.message)};
  }
  std::optional<std::string> Check(Cents total, bool simulated, const StepLimit& limit) override {
    auto r = betting::checkBetTotalAgainst(total, simulated, toBet(limit));
    // An ok check becomes "nothing", which lets callers treat a present string as the refusal text
    // to show.
    if (r.ok) return std::nullopt;
    return r.message;
  }
  std::string ResolveGT(const Context& ctx, const api::Client* client, std::string_view base,
                        std::string_view lotteryType, const model::Account& account, std::string_view pan,
                        const api::RequestOptions& opts) override {
    return s_.resolveBetGT(ctx, client, base, lotteryType, account, pan, opts);
  }
  Error SaveOrders(const Context& ctx, std::int64_t id, std::string_view lotteryType, std::string_view issue,
                   std::string_view betEnv, std::string_view followMode, std::string_view sourceUser,
                   const std::vector<api::ConfirmBetItem>& items) override {
    return s_.saveAIAutoBetOrdersMeta(ctx, id, lotteryType, issue, betEnv, followMode, sourceUser, items);
  }
  void OrdersWritten() override { s_.ordersWritten(); }

 private:
  // Borrowed, not owned: every call goes to the same BetSteps instance.
  betting::BetSteps& s_;
};

}  // namespace

std::unique_ptr<StepsPort> StepsAdapter(betting::BetSteps& steps) { return std::make_unique<Adapter>(steps); }

}  // namespace vo28::follow
