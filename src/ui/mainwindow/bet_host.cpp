// The window's side of the betting engine: the host the shared bet steps and the engine talk
// through, and the engine itself, made with the view on its repositories. Every real bet of
// the window (the online-bet page's too) goes through this engine's confirm-bet step, so the
// send records and the shutdown gate are the same for all of them.
#include "ui/mainwindow/bet_host.h"

#include "betting/runner.h"
#include "betting/steps.h"
#include "betting/trigger.h"
#include "core/format.h"
#include "ui/mainwindow/main_view.h"

namespace vo28::ui::mainwindow {

void WindowBetHost::logf(std::string_view line) { v_.logLine(std::string(line)); }

// The home order tables, the statistics and the follow report hook in here when their
// features land; until then there is nothing to refresh.
void WindowBetHost::syncCurrentIssueOrdersOnce() {}
void WindowBetHost::refreshAccountBetStats() {}
void WindowBetHost::scheduleFollowReportRefresh() {}
void WindowBetHost::RequestCurrentIssueRefresh() {}
void WindowBetHost::RefreshBetStats() {}

void WindowBetHost::markAccountSessionInvalid(const model::Account& account, std::string_view reason) {
  if (v_.accountsEngine) {
    v_.accountsEngine->markAccountSessionInvalid(Context::Background(v_.ts), std::string(reason), account);
  }
}

void WindowBetHost::Log(std::string line) { v_.logLine(line); }
void WindowBetHost::RequestReloadAccounts() { v_.requestReloadAccountsDebounced(); }

void WindowBetHost::MarkSessionInvalid(const Context& ctx, std::string_view reason, const model::Account& acc) {
  if (v_.accountsEngine) v_.accountsEngine->markAccountSessionInvalid(ctx, std::string(reason), acc);
}

betting::TriggerMode WindowBetHost::BetTriggerMode() {
  auto* s = v_.Store();
  return betting::betTriggerMode(Context::Background(v_.ts), s ? &s->AppSettings : nullptr);
}

int WindowBetHost::BetBeforeCloseSeconds() {
  // Empty, not a whole number or not above 0 gives 5; above 120 gives 120.
  auto* s = v_.Store();
  if (!s) return 5;
  auto r = s->AppSettings.Get(Context::Background(v_.ts), "bet_before_close_sec");
  if (!r.ok()) return 5;
  auto t = std::string(TrimSpace(r.value));
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return 5;
  int n = std::stoi(t);
  if (n <= 0) return 5;
  return n > 120 ? 120 : n;
}

// The paused-account lists belong to the schedules; none is kept before they land.
void WindowBetHost::MarkRiskPaused(std::int64_t) {}
bool WindowBetHost::IsPausedByRiskOrSchedule(std::int64_t) { return false; }
bool WindowBetHost::WindowReady() { return !v_.mw.isNull(); }

void initWindowBetting(mainView& v) {
  v.betHost = std::make_unique<WindowBetHost>(v);
  auto* s = v.Store();
  v.betSteps = std::make_unique<betting::BetSteps>(s ? s->DB : nullptr, s ? &s->Accounts : nullptr,
                                                   s ? &s->AppSettings : nullptr, *v.betHost, v.ts);
  betting::EngineDeps d;
  d.DB = s ? s->DB : nullptr;
  d.Accounts = s ? &s->Accounts : nullptr;
  d.Settings = s ? &s->AppSettings : nullptr;
  d.Draws = s ? &s->LotteryDraws : nullptr;
  d.Host = v.betHost.get();
  d.Time = &v.ts;
  v.betEngine = std::make_unique<betting::BetEngine>(d);
  v.betEngine->UseBetSteps(*v.betSteps);
}

void mainView::shutdownBetting(std::chrono::milliseconds limit) {
  if (betEngine) betEngine->Shutdown(limit);
}

}  // namespace vo28::ui::mainwindow
