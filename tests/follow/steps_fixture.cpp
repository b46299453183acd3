/*
 * Puts the betting engine's real BetSteps behind the StepsPort interface that follow tests use.
 * MakeRealSteps returns an Owned object holding three things: a LogHost, a BetSteps built from the
 * given DB, repositories, clock and that host, and the port StepsAdapter makes over those steps.
 * Every port method on Owned forwards unchanged to that adapter. LogHost hands log lines to an
 * optional callback and turns the host's sync, refresh and session callbacks into no-ops.
 * StoreOdds writes local odds into app settings under the key the engine reads for the account,
 * game "JND282", the given plane and handicap "A".
 */
#include "steps_fixture.h"

#include "betting/steps.h"
#include "repo/app_setting.h"

namespace vo28::follow::testing {
namespace {

class LogHost : public betting::Host {
 public:
  explicit LogHost(std::function<void(std::string)> log) : log_(std::move(log)) {}
  // An empty std::function means the caller asked for no logging, so the line is dropped instead
  // of calling an empty target.
  void logf(std::string_view line) override {
    if (log_) log_(std::string(line));
  }
  void syncCurrentIssueOrdersOnce() override {}
  void refreshAccountBetStats() override {}
  void scheduleFollowReportRefresh() override {}
  void markAccountSessionInvalid(const model::Account&, std::string_view) override {}

 private:
  std::function<void(std::string)> log_;
};

// Owns the engine's steps and their host next to the port over them.
class Owned : public StepsPort {
 public:
  // Members are initialised in declaration order, not initialiser-list order. host_ therefore
  // exists before steps_ is built with it, and steps_ before the adapter is made over it.
  // Reordering the three fields would hand unbuilt objects to these constructors.
  Owned(db::DB* db, repo::AccountRepository* accounts, repo::AppSettingRepository* settings, TimeSource& clock,
        std::function<void(std::string)> log)
      : host_(std::move(log)), steps_(db, accounts, settings, host_, clock), port_(StepsAdapter(steps_)) {}

  std::optional<std::map<std::string, api::PlaceBetOddsRow>> LocalOdds(const Context& c, std::int64_t id,
                                                                       std::string_view t,
                                                                       std::string_view p) override {
    return port_->LocalOdds(c, id, t, p);
  }
  StepLimit Cap(const Context& c, const model::Account& a) override { return port_->Cap(c, a); }
  StepLimit Quota(const model::Account& a) override { return port_->Quota(a); }
  bool ScaleEnabled(const Context& c) override { return port_->ScaleEnabled(c); }
  StepFit Fit(const std::map<std::string, Cents>& m, const StepLimit& l, bool s) override { return port_->Fit(m, l, s); }
  std::optional<std::string> Check(Cents t, bool sim, const StepLimit& l) override { return port_->Check(t, sim, l); }
  std::string ResolveGT(const Context& c, const api::Client* cl, std::string_view b, std::string_view t,
                        const model::Account& a, std::string_view p, const api::RequestOptions& o) override {
    return port_->ResolveGT(c, cl, b, t, a, p, o);
  }
  Error SaveOrders(const Context& c, std::int64_t id, std::string_view t, std::string_view i, std::string_view e,
                   std::string_view m, std::string_view u, const std::vector<api::ConfirmBetItem>& items) override {
    return port_->SaveOrders(c, id, t, i, e, m, u, items);
  }
  void OrdersWritten() override { port_->OrdersWritten(); }

 private:
  LogHost host_;
  betting::BetSteps steps_;
  std::unique_ptr<StepsPort> port_;
};

}  // namespace

std::unique_ptr<StepsPort> MakeRealSteps(db::DB* db, repo::AccountRepository* accounts,
                                         repo::AppSettingRepository* settings, TimeSource& clock,
                                         std::function<void(std::string)> log) {
  return std::make_unique<Owned>(db, accounts, settings, clock, std::move(log));
}

void StoreOdds(const Context& ctx, repo::AppSettingRepository& settings, std::int64_t account_id,
               const std::string& plane, const std::vector<std::string>& codes) {
  betting::OddsMap m;
  // Each code maps to itself with an empty second field and odds "1.9". persistedOddsJSON turns
  // the map into the stored value.
  for (const auto& c : codes) m[c] = {c, "", "1.9"};
  (void)settings.Set(ctx, betting::oddsSettingStorageKey(account_id, "JND282", plane, "A"),
                     betting::persistedOddsJSON(m));
}

}  // namespace vo28::follow::testing
