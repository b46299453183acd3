// The records feature's engines and the host they reach the window through: the log, the
// window's background tasks, the account-row copy and the statistics table, the question and
// information boxes of the simulated-to-real switch, the bet runners and the draw sync.
#include <QMessageBox>
#include <chrono>
#include <future>

#include "accounts/site_client.h"
#include "betting/draw_sync.h"
#include "betting/runner_host.h"
#include "ui/account/vocabulary.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/records/records_feature.h"

namespace vo28::ui::mainwindow {

namespace {

// Converts a UTF-8 std::string into the QString that Qt widgets and message boxes take.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The draw sync reports only through the log; nothing else of a runner's host is asked of it.
class DrawSyncLog : public betting::RunnerHost {
 public:
  // Holds only a reference to the view, so the view must outlive this object. It lives as a member
  // of ViewReportsHost, which RecordsFeature owns.
  explicit DrawSyncLog(mainView& v) : v_(v) {}
  void Log(std::string line) override { v_.logLine(line); }
  // Reload requests from the draw sync go to the view's debounced reload rather than reloading the
  // accounts directly.
  void RequestReloadAccounts() override { v_.requestReloadAccountsDebounced(); }
  // The remaining hooks are inert. Refreshes, stats, session and risk marks, and bet outcomes do
  // nothing. The trigger mode is fixed to Window with 5 seconds before close, and no account is
  // ever reported as paused.
  void RequestCurrentIssueRefresh() override {}
  void RefreshBetStats() override {}
  void MarkSessionInvalid(const Context&, std::string_view, const model::Account&) override {}
  betting::TriggerMode BetTriggerMode() override { return betting::TriggerMode::Window; }
  int BetBeforeCloseSeconds() override { return 5; }
  void MarkRiskPaused(std::int64_t) override {}
  bool IsPausedByRiskOrSchedule(std::int64_t) override { return false; }
  // Ready means only that the main-window pointer is not null.
  bool WindowReady() override { return !v_.mw.isNull(); }
  void BetMissed(std::int64_t, std::string, std::string) override {}
  void BetTaken(std::int64_t, std::string) override {}

 private:
  mainView& v_;
};

// Waits for a UI-thread answer while the window's background context is alive.
template <class T>
std::optional<T> awaitUI(mainView& v, std::future<T>& f, const Context& ctx) {
  // Polls in 50 ms steps instead of blocking on get(). The wait can then end early with nullopt
  // when the caller's context or the window's context is done, or when the window is gone. For
  // example, a shutdown that cancels v.ctx ends the wait within about 50 ms, even if the posted UI
  // job never runs.
  while (f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (ctx.Done() || v.ctx.Done() || v.mw.isNull()) return std::nullopt;
  }
  // get() is called only after the status is ready, so it returns at once. It rethrows if the
  // promise was given an exception.
  return f.get();
}

// Serves both host interfaces of the records engines by routing every call onto the view.
// Background work goes through goTask, widget access goes through post onto the UI thread, and
// answers come back from the UI through promises that awaitUI waits on. RecordsFeature owns this
// object as host_.
class ViewReportsHost : public records::ReportsHost, public records::Host {
 public:
  // The draw sync is built only when the view has a store; without one, syncLatestDraws does
  // nothing. drawLog_ is constructed before the body runs, so it is ready when the DrawSync takes
  // it by reference.
  ViewReportsHost(mainView& v, RecordsFeature& f) : v_(v), f_(f), drawLog_(v) {
    if (auto* s = v.Store()) drawSync_ = std::make_unique<betting::DrawSync>(s->DB, &s->LotteryDraws, drawLog_, v.ts);
  }

  // records::Host (the simulated records) and ReportsHost share the log.
  void logf(std::string_view line) override { v_.logLine(std::string(line)); }
  // The engines' request for a current-issue refresh is answered by recomputing the account bet
  // statistics.
  void requestCurrentIssueRefresh() override { f_.refreshAccountBetStats(); }

  // Returns whatever goTask reports about scheduling the task.
  bool runBackground(std::function<void(const Context&)> fn) override {
    return v_.goTask([this, fn = std::move(fn)](std::stop_token st) {
      // The shutdown's stop reaches the task's database reads and its waits for the UI.
      auto [ctx, cancel] = WithCancel(v_.ctx);
      // The callback is registered only while fn runs. A stop request during that time cancels
      // ctx, and the callback is unregistered when the lambda returns.
      std::stop_callback onStop(st, [c = cancel] { c(); });
      fn(ctx);
    });
  }

  // Copies the account rows on the UI thread, where v_.data is read, and hands the copy back
  // through a promise. The result is nullopt when the window is already gone or the wait is
  // cancelled.
  std::optional<std::vector<records::StatsAccount>> copyAccountRows(const Context& ctx) override {
    if (v_.mw.isNull()) return std::nullopt;
    // The promise is shared with the posted lambda, so it stays alive even when awaitUI gives up
    // and this function returns first.
    auto p = std::make_shared<std::promise<std::vector<records::StatsAccount>>>();
    auto f = p->get_future();
    v_.post([this, p] {
      std::vector<records::StatsAccount> out;
      for (const auto& r : v_.data->Rows) {
        out.push_back({r.ID, r.Username, account::BetModeLabel(r.BetMode), account::parseLotteryType(r.LotteryType)});
      }
      p->set_value(std::move(out));
    });
    return awaitUI(v_, f, ctx);
  }

  // Replaces the rows on the UI thread between BeginRowsReset and EndRowsReset so the attached
  // table rebuilds. If the model does not exist, the rows are dropped.
  void publishStatsRows(std::vector<records::AccountBetStatsRow> rows) override {
    v_.post([this, rows = std::move(rows)]() mutable {
      auto* m = f_.accountBetStatsModel;
      if (!m) return;
      m->BeginRowsReset();
      m->Rows = std::move(rows);
      m->EndRowsReset();
      if (v_.home.accountBetStatsTV) v_.home.accountBetStatsTV->viewport()->update();
    });
  }

  void syncSimToRealControls() override {
    // Deferred to the UI thread because the feature's method writes to widgets.
    v_.post([this] { f_.syncSimToRealControls(); });
  }

  bool windowExists() override { return !v_.mw.isNull(); }

  // Asks on the UI thread with No as the default button. nullopt means the window is gone or the
  // wait was cancelled, which is distinct from an answer of No (false).
  std::optional<bool> askYesNo(const Context& ctx, const std::string& title, const std::string& text) override {
    if (v_.mw.isNull()) return std::nullopt;
    auto p = std::make_shared<std::promise<bool>>();
    auto f = p->get_future();
    v_.post([this, p, title, text] {
      auto b = QMessageBox::question(v_.mw, q(title), q(text), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
      p->set_value(b == QMessageBox::Yes);
    });
    return awaitUI(v_, f, ctx);
  }

  void infoBox(const std::string& title, const std::string& text) override {
    // Posted without waiting, so the caller continues before the box is dismissed.
    v_.post([this, title, text] { QMessageBox::information(v_.mw, q(title), q(text)); });
  }

  void stopBetRunner(std::int64_t id) override {
    if (v_.betEngine) v_.betEngine->stopBetRunner(id);  // waits up to 3 s for the runner's end
  }

  Error startBetting(const model::Account& a) override {
    // The hook installed by the window takes precedence over the fallback below.
    if (f_.startBettingHook) return f_.startBettingHook(a);
    // Without the window's start step (tests of the bare feature): only running accounts are
    // switched, so restarting the runner is enough to bet for real.
    if (!v_.betEngine) return Error::New("投注引擎未就绪");
    v_.betEngine->startBetRunner(a.ID);
    return {};
  }

  void requestReloadAccounts() override { v_.requestReloadAccountsDebounced(); }

  // A site client is built for the given account on each call.
  api::Client siteClient(const model::Account& a) override { return accounts::siteClient(a); }

  void syncLatestDraws(const Context& ctx, const api::Client& client, std::string_view base,
                       std::string_view lotteryType, const model::Account& acc,
                       const api::RequestOptions& opts) override {
    if (drawSync_) drawSync_->syncLatestDrawsForBetting(ctx, client, base, lotteryType, acc, opts);
  }

  // Re-queries the simulated records only when the bet-records page (pages[9]) is visible and its
  // combo currently selects the synced account. For example, a sync for account 7 while the combo
  // shows account 3 leaves the table as it is.
  void simRecordsSynced(std::int64_t accountId) override {
    v_.post([this, accountId] {
      auto* page = v_.pages[9].data();
      if (!page || !page->isVisible() || !v_.betRecords.accountCombo) return;
      int row = v_.betRecords.accountCombo->currentIndex();
      // The combo index is bounds-checked against the rows because a reload may have changed the
      // rows since the combo last moved.
      if (row < 0 || row >= v_.data->RowCount() || v_.data->Rows[row].ID != accountId) return;
      f_.querySimBetRecords();
    });
  }

 private:
  mainView& v_;
  RecordsFeature& f_;
  DrawSyncLog drawLog_;
  std::unique_ptr<betting::DrawSync> drawSync_;
};

}  // namespace

// Maps columns 0 to 10 of a simulated record to its text fields. A row or column out of range
// yields an empty string, so a view that asks during a reset gets blanks.
std::string SimRecordModel::Value(int row, int col) const {
  if (row < 0 || row >= RowCount()) return "";
  const auto& r = Rows[static_cast<std::size_t>(row)];
  switch (col) {
    case 0: return r.Time;
    case 1: return r.Issue;
    case 2: return r.Lottery;
    case 3: return r.Source;
    case 4: return r.Follow;
    case 5: return r.Env;
    case 6: return r.Content;
    case 7: return r.Amount;
    case 8: return r.Profit;
    case 9: return r.State;
    case 10: return r.BetOK;
    default: return "";
  }
}

// Columns 0 and 1 are text; columns 2 to 7 are cent amounts shown through FormatCents. Any
// out-of-range cell yields an empty string.
std::string AccountBetStatsModel::Value(int row, int col) const {
  if (row < 0 || row >= RowCount()) return "";
  const auto& r = Rows[static_cast<std::size_t>(row)];
  switch (col) {
    case 0: return r.Username;
    case 1: return r.BetMode;
    case 2: return FormatCents(r.RealPL);
    case 3: return FormatCents(r.RealTurn);
    case 4: return FormatCents(r.SimPL);
    case 5: return FormatCents(r.SimTurn);
    case 6: return FormatCents(r.CurrentBet);
    case 7: return FormatCents(r.LastIssuePL);
    default: return "";
  }
}

// The host is built first because every engine takes it by reference. The models are owned through
// unique_ptrs, while their raw pointers are exposed for the views. Without a store, the engines
// receive null database and repository pointers.
RecordsFeature::RecordsFeature(mainView& v) : v_(v) {
  auto host = std::make_unique<ViewReportsHost>(v, *this);
  // This raw pointer is captured by the engines and by the reports' client lambda. It stays valid
  // as long as host_ holds the host.
  auto* h = host.get();
  host_ = std::move(host);
  simRecordOwner_ = std::make_unique<SimRecordModel>();
  recentOwner_ = std::make_unique<RecentIssueModel>();
  statsOwner_ = std::make_unique<AccountBetStatsModel>();
  simRecordModel = simRecordOwner_.get();
  recentIssueMd = recentOwner_.get();
  accountBetStatsModel = statsOwner_.get();
  auto* s = v.Store();
  db::DB* db = s ? s->DB : nullptr;
  repo::AccountRepository* accounts = s ? &s->Accounts : nullptr;
  repo::AppSettingRepository* settings = s ? &s->AppSettings : nullptr;
  sim = std::make_unique<records::SimRecords>(db, *h);
  simToReal = std::make_unique<records::SimToReal>(db, accounts, settings, *h, v.ts);
  // The stats engine receives simToReal.get(), so it must be constructed after simToReal.
  // Likewise, backfill needs sim.
  stats = std::make_unique<records::AccountBetStats>(db, accounts, settings, simToReal.get(), *h, v.ts);
  backfill = std::make_unique<records::DrawBackfill>(db, accounts, s ? &s->LotteryDraws : nullptr, sim.get(), *h, v.ts);
  betRecords = std::make_unique<records::BetRecordsLoader>(db, accounts, settings);
  // ReportQueries gets its site clients through the host and logs through the view's log.
  reports = std::make_unique<records::ReportQueries>(
      accounts, [h](const model::Account& a) { return h->siteClient(a); },
      [&v](const std::string& line) { v.logLine(line); });
}

RecordsFeature::~RecordsFeature() = default;

void RecordsFeature::refreshAccountBetStats() {
  // Skipped when the stats model is missing or the window is gone.
  if (!accountBetStatsModel || v_.mw.isNull()) return;
  stats->refreshAccountBetStats();
}

}  // namespace vo28::ui::mainwindow
