#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/home/home_orders.h"

#include "ui/mainwindow/agent/agent_page.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ai/placer.h"
#include "api/keycodes.h"
#include "applog/applog.h"
#include "betting/runner.h"
#include "betting/steps.h"
#include "clock/clock.h"
#include "core/format.h"
#include "plans/placer/random_placer.h"
#include "ui/mainwindow/records/records_feature.h"
#include "ui/mainwindow/schedules/schedules_view.h"

namespace vo28::ui::mainwindow {

std::unique_ptr<accounts::Host> newAccountsHost(mainView& v);

const std::array<const char*, kPageCount> kPageTitles = {"账号管理", "在线投注", "开奖结果", "报表查询", "今日已结",
                                                          "未结明细", "系统配置", "TG用户",   "AI预测",   "投注记录",
                                                          "随机投注", "赔率设置", "岚峪用户", "跟反报表", "592会员"};
const std::array<int, kPageCount> kBarOrder = {0, 1, 2, 3, 4, 5, 6, 7, 12, 8, 9, 10, 11, 13, 14};
const std::array<int, kPageCount> kStackOrder = {0, 1, 2, 3, 4, 5, 6, 7, 12, 8, 9, 11, 10, 13, 14};

mainView::mainView(Context c, WindowDeps deps, bool debug, TimeSource& t)
    : ctx(std::move(c)), ts(t), debugMode(debug), deps_(std::move(deps)) {
  const auto singleCodes = static_cast<int>(api::single13CodeOrder().size());
  dataOwner_ = std::make_unique<account::TableModel>();
  data = dataOwner_.get();
  // The check marks drive the captions of the home page's toggle buttons; those buttons come
  // with the account page, which re-texts them through this hook.
  data->OnCheckedChanged = [](int) {};
  randomBet.mainChecks.resize(28);
  aiFields.rbMainChecks.resize(28);
  randomBet.specChecks.resize(11);
  aiFields.rbSpecChecks.resize(11);
  randomBet.singleChecks.resize(singleCodes);
  aiFields.rbSingleChecks.resize(singleCodes);
  accountsHost_ = newAccountsHost(*this);
  accounts::EngineOptions eo;
  eo.DataDir = deps_.Config.DataDir;
  accountsEngine = std::make_unique<accounts::Engine>(*accountsHost_, deps_.Store, ts, eo);
  bettingHost_ = newBettingHost(*this);
  if (deps_.Store) {
    auto* st = deps_.Store;
    betting::EngineDeps bd;
    bd.DB = st->DB;
    bd.Accounts = &st->Accounts;
    bd.Settings = &st->AppSettings;
    bd.Draws = &st->LotteryDraws;
    bd.Host = bettingHost_.get();
    bd.Time = &ts;
    betEngine = std::make_unique<betting::BetEngine>(bd);
    betSteps = std::make_unique<betting::BetSteps>(st->DB, &st->Accounts, &st->AppSettings, *bettingHost_, ts);
    betEngine->UseBetSteps(*betSteps);
    simRecords = std::make_unique<records::SimRecords>(st->DB, *bettingHost_);
    auto* sim = simRecords.get();
    betEngine->Steps().SettleSimRecords = [sim](const Context& c, std::int64_t id, std::string_view lt) {
      return sim->settleSimBetRecords(c, id, lt);
    };
    betEngine->Risk().SetSimProfit([sim](const Context& c, std::int64_t id, std::string_view lt) -> Result<Cents> {
      return sim->currentSimProfit(c, id, lt);
    });
    // The follow placers of the two platforms.
    followHost = std::make_unique<FollowHostAdapter>(*this);
    followSteps = follow::StepsAdapter(*betSteps);
    follow::FollowPlacerDeps fd;
    fd.DB = st->DB;
    fd.Settings = &st->AppSettings;
    fd.TGUsers = &st->TGUsers;
    fd.MVUsers = &st->MVUsers;
    fd.Steps = followSteps.get();
    fd.Confirm = &betEngine->Confirm();
    fd.Delay = &betEngine->Delay();
    fd.Placed = &betEngine->Placed();
    fd.Runner = &betEngine->Host();
    fd.Sim = simRecords.get();
    fd.Log = followHost.get();
    fd.Time = &ts;
    fd.Batch = &externalBatchSig;
    betEngine->RegisterPlacer("mv_bet", std::make_shared<follow::FollowPlacer>(follow::FollowPlatform::Partner, fd));
    betEngine->RegisterPlacer("tg_bet", std::make_shared<follow::FollowPlacer>(follow::FollowPlatform::TG, fd));
    plans::InstallRandomPlans(*betEngine, *betSteps, *simRecords, *st->DB, st->AppSettings);
    // The AI placer: its chat service is reached without a proxy, its key only by that host.
    ai::SelectionDeps ad;
    ad.Settings = &st->AppSettings;
    ad.DB = st->DB;
    ai::InstallAIPlacer(*betEngine, *betSteps, *simRecords, ad);
  }
  buildPausedLists();
  schedules = std::make_unique<SchedulesView>(*this);
  records = std::make_unique<RecordsFeature>(*this);
  // The simulated-to-real switch starts betting the way the start button does: marked running,
  // new baselines, pause reason cleared, runner started.
  records->startBettingHook = [this](const model::Account& a) -> Error {
    startBetRunnerAsync(a.ID, a);
    return {};
  };
  consoleQueue_ = std::make_unique<ConsoleQueue>(ts, [this](std::string text) {
    post([this, text = std::move(text)] { appendConsoleText(QString::fromStdString(text)); });
  });
}

void mainView::appendConsoleText(const QString& text) {
  if (!console) return;
  QTextDocument* doc = console->document();
  // The oldest lines go before the batch comes in, cut by position in one selection. Left to
  // the widget's own line cap, each line that goes would be laid out (its text shaped) only to
  // be removed: at a send moment, hundreds of lines every 200 ms, which stalled the window.
  // The cap stays set: it also keeps the document free of an undo history.
  const int incoming = static_cast<int>(text.count(QLatin1Char('\n')));
  const int excess = doc->blockCount() + incoming - kConsoleMaxLines;
  if (excess > 0) {
    QTextCursor cut(doc);
    const QTextBlock keep = doc->findBlockByNumber(excess);
    if (keep.isValid()) {
      cut.setPosition(keep.position(), QTextCursor::KeepAnchor);
    } else {
      cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cut.removeSelectedText();
  }
  console->moveCursor(QTextCursor::End);
  console->insertPlainText(text);
}

mainView::~mainView() {
  // The schedules and the order-table loop call into the view: they end first.
  if (schedules) schedules->stop();
  schedules.reset();
  stopCurrentIssueOrdersLoop();
  // A console flush still due would post through this view: cut it off first (this waits
  // for a flush in progress).
  consoleQueue_->SetSink(nullptr);
  // The AI loop posts through this view: it ends first.
  if (aiPredict) aiPredict->stopLoop();
  // Timers may still call back into the view; drop them first.
  {
    std::lock_guard lk(reloadDebounceMu);
    reloadDebounceTimer.reset();
  }
  {
    std::lock_guard lk(layoutDebounceMu);
    layoutDebounceTimer.reset();
  }
  if (accountsEngine) accountsEngine->shutdown();
  if (betEngine) betEngine->Shutdown(kShutdownWait);
  tasks_.StopAndWait(kShutdownWait);
  agentPage.reset();
  // The engines talk through their hosts: they go first.
  betEngine.reset();
  betSteps.reset();
  simRecords.reset();
  records.reset();
  accountsEngine.reset();
  accountsHost_.reset();
}

config::Config mainView::Config() const {
  std::lock_guard lk(cfgMu_);
  return deps_.Config;
}

void mainView::SetConfig(const config::Config& c) {
  std::lock_guard lk(cfgMu_);
  deps_.Config = c;
}

void mainView::logLine(const std::string& message) {
  auto now = clock::Time::FromSys(std::chrono::system_clock::now());
  std::string line = fmt::format("[{}] {}", clock::LocalTimeOfDay(now), message);
  applog::WriteInfo(line);
  const bool error = looksLikeErrorLog(line);
  if (error) applog::WriteErrorOnly(line);
  if (debugMode && console) consoleQueue_->Enqueue(std::move(line), error || namesASkippedOrLateBet(line));
}

void mainView::logSlow(std::string_view name, SteadyTime start, Nanos threshold) {
  auto elapsed = ts.SteadyNow() - start;
  if (elapsed < threshold) return;
  auto ms = std::chrono::round<std::chrono::milliseconds>(elapsed);
  logf("性能: {} 耗时 {}（阈值 {}，可能造成卡顿）", name, FormatDuration(ms), FormatDuration(threshold));
}

void mainView::post(std::function<void()> fn) {
  std::lock_guard lk(postMu_);
  QObject* target = postTarget_.data();
  if (!target) return;
  QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

bool mainView::goTask(std::function<void(std::stop_token)> fn) { return tasks_.Go(std::move(fn)); }


}  // namespace vo28::ui::mainwindow
