#include <filesystem>
#include <fstream>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QSplitter>
#include <QVBoxLayout>

#include "applog/applog.h"
#include "clock/clock.h"
#include "core/format.h"
#include "ui/mainwindow/records/records_feature.h"
#include "ui/mainwindow/schedules/schedules_view.h"
#include "ui/mainwindow/home/home_draw_bar.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/system_config/page_system_config.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

void MainWindow::closeEvent(QCloseEvent* e) {
  QMainWindow::closeEvent(e);
  if (e->isAccepted()) emit closed();
}

bool MainWindow::event(QEvent* e) {
  // Bounds and size changes of the window schedule one full column-layout pass.
  if (e->type() == QEvent::Resize || e->type() == QEvent::Move) view_->scheduleLayoutDebounced(false);
  return QMainWindow::event(e);
}

namespace {

// Pages schedule a full layout pass whenever their bounds change.
class PageResizeFilter : public QObject {
 public:
  PageResizeFilter(mainView* v, QObject* parent) : QObject(parent), v_(v) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Move) v_->scheduleLayoutDebounced(false);
    return QObject::eventFilter(o, e);
  }

 private:
  mainView* v_;
};

void setMargins(QLayout* l, int left, int top, int right, int bottom, int spacing) {
  l->setContentsMargins(left, top, right, bottom);
  l->setSpacing(spacing);
}

}  // namespace

Error mainView::buildWindow(const windowFitInfo& fit, const QIcon& icon) {
  auto cfg = Config();
  auto* w = new MainWindow(this);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->setWindowTitle(QString::fromStdString(cfg.WindowTitleMain));
  w->resize(fit.width, fit.height);

  auto* central = new QWidget(w);
  auto* root = new QVBoxLayout(central);
  setMargins(root, 10, 10, 10, 10, 8);
  w->setCentralWidget(central);

  auto* frame = new QWidget(central);
  auto* frameL = new QVBoxLayout(frame);
  setMargins(frameL, 0, 0, 0, 0, 8);
  frameL->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  root->addWidget(frame, 1);

  auto* nav = new QWidget(frame);
  auto* navL = new QHBoxLayout(nav);
  setMargins(navL, 0, 0, 0, 0, 8);
  for (int idx : kBarOrder) {
    auto* b = new QPushButton(QString::fromUtf8(kPageTitles[idx]), nav);
    b->setObjectName(QStringLiteral("nav%1").arg(idx));
    b->setMinimumHeight(34);
    QObject::connect(b, &QPushButton::clicked, w, [this, idx] { switchPage(idx); });
    navBtns[idx] = b;
    navL->addWidget(b);
  }
  navL->addStretch(1);
  frameL->addWidget(nav);

  auto* stack = new QWidget(frame);
  auto* stackL = new QVBoxLayout(stack);
  setMargins(stackL, 0, 0, 0, 0, 0);
  stackL->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  frameL->addWidget(stack, 3);

  auto* filter = new PageResizeFilter(this, w);
  for (int idx : kStackOrder) {
    auto* p = new QWidget(stack);
    p->setObjectName(QStringLiteral("page%1").arg(idx));
    auto* pl = new QVBoxLayout(p);
    if (idx == 11) {
      setMargins(pl, 10, 8, 10, 8, 10);
    } else {
      setMargins(pl, 0, 0, 0, 0, idx == 14 ? 0 : 8);
    }
    if (idx == 14) {
      // The agent-member page holds one vertical splitter for the agent accounts and members.
      auto* split = new QSplitter(Qt::Vertical, p);
      pl->addWidget(split, 1);
    } else {
      p->installEventFilter(filter);
    }
    p->setVisible(idx == 0);
    pages[idx] = p;
    stackL->addWidget(p, 1);
  }

  buildPages(*this);
  wireAccountPage();
  if (records) records->wire();

  auto* con = new QPlainTextEdit(stack);
  con->setObjectName(QStringLiteral("console"));
  con->setReadOnly(true);
  con->setMaximumBlockCount(kConsoleMaxLines);
  con->setVisible(false);
  stackL->addWidget(con);
  console = con;

  mw = w;
  {
    std::lock_guard lk(postMu_);
    postTarget_ = w;
  }
  if (!icon.isNull()) w->setWindowIcon(icon);
  w->show();
  return {};
}

void mainView::startSequence(const QIcon& icon) {
  if (!mw) return;
  if (!icon.isNull()) mw->setWindowIcon(icon);
  logf("控制台已启动，当前模式: {}", debugMode ? "debug" : "operation");
  auto g = mw->geometry();
  logf("软件初始化: 主窗口实际边界 x={} y={} width={} height={}", g.x(), g.y(), g.width(), g.height());
  if (drawResults.dateEdit) {
    auto c = clock::InBeijing(clock::Now());
    drawResults.dateEdit->setDate(QDate(c.year, c.month, c.day));
  }
  loadSystemConfigFromDB(*this);
  loadBetBeforeCloseSecondsFromDB(*this);
  loadBetTriggerModeFromDB();
  if (accountsEngine) accountsEngine->installManualCaptchaHook();
  switchPage(0);
  startUIWatchdog();
  // The statistics loop also runs the bet-runner watchdog.
  if (betEngine) betEngine->startBetStatsLoop();
  // Bets whose answer a crash or a kill lost are looked up in the site's lists (never resent),
  // by each account's claim watch, accounts side by side, until they are settled.
  if (betEngine) {
    goTask([this](std::stop_token stop) {
      auto [c, cancel] = WithCancel(Context::Background(ts));
      std::stop_callback onStop(stop, cancel);
      betEngine->WatchOpenClaims(c);
    });
  }
  startCurrentIssueOrdersLoop();
  schedules->start();
  auto cfg = Config();
  mw->setWindowTitle(QString::fromStdString(baseWindowTitle(cfg.WindowTitleMain, deps_.BuildStamp)));
  const bool endedWithoutShutdown = openRunMarker();
  const int paused = resetBetStatusOnStartup();
  if (endedWithoutShutdown) {
    // Said once, so the operator knows why the rows say paused.
    logf("启动复位: 上次运行没有正常关闭（程序崩溃或被强制结束），已将 {} 个「投注中」的账号置为「已停止」，需手动点开始投注",
         paused);
  }
  if (auto err = reloadAccounts()) {
    QMessageBox::critical(mw, QStringLiteral("加载失败"), QString::fromStdString(err.message()));
  } else {
    goTask([this](std::stop_token stop) { resumeConnectedPollers(stop); });
  }
  scheduleAccountTableLayout();
}

void mainView::stopAllBetRunners() {
  // A confirm-bet in flight finishes and its order-log write lands; no new send starts.
  if (betEngine) betEngine->Shutdown(kShutdownWait);
}

bool mainView::shutdown() {
  for (const auto& r : data->Rows) stopPolling(r.ID);
  // Pollers of accounts no longer in the table, pending retries and reconnects.
  if (accountsEngine) accountsEngine->shutdown();
  stopAllBetRunners();
  stopCurrentIssueOrdersLoop();
  schedules->stop();
  // A send in flight finishes with its order-log write; then every runner ends.
  if (betEngine) betEngine->Shutdown(kShutdownWait);
  stopLotteryPolling(*this);
  if (tgUsers) tgUsers->stopSync();
  if (mvUsers) mvUsers->stopSync();
  if (followReport) followReport->stopAuto();
  if (aiPredict) aiPredict->stopLoop();
  // Pending debounces would post into a window that is going away.
  {
    std::lock_guard lk(reloadDebounceMu);
    if (reloadDebounceTimer) reloadDebounceTimer->Stop();
  }
  {
    std::lock_guard lk(layoutDebounceMu);
    if (layoutDebounceTimer) layoutDebounceTimer->Stop();
  }
  {
    std::lock_guard lk(postMu_);
    postTarget_ = nullptr;
  }
  // Every background task is asked to stop and waited for (bounded), so that none of them
  // reaches the database after start-up closes it.
  // The shutdown ran: the next start is not one after a crash, even when a task outlives the
  // wait below (the process then ends on purpose).
  closeRunMarker();
  if (tasks_.StopAndWait(kShutdownWait)) return true;
  logf("关闭: 仍有 {} 个后台任务未结束", tasks_.Running());
  return false;
}

bool mainView::openRunMarker() {
  if (ConfigDir().empty()) return false;
  const auto path = ConfigDir() / kRunMarkerName;
  std::error_code ec;
  const bool found = std::filesystem::exists(path, ec);
  std::ofstream(path, std::ios::trunc) << "running\n";
  return found;
}

void mainView::closeRunMarker() {
  if (ConfigDir().empty()) return;
  std::error_code ec;
  std::filesystem::remove(ConfigDir() / kRunMarkerName, ec);
}

namespace {

// A termination request from the system (SIGTERM, SIGINT, SIGHUP: logging out, stopping the
// program) closes the window as the operator's close does, so the shutdown sequence runs and
// nothing in flight loses its writes. The handler only writes the signal number into a pipe
// (async-signal-safe); the UI thread reads it through a socket notifier.
int g_stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_stopPipe[1] >= 0) (void)!::write(g_stopPipe[1], &b, 1);
  errno = saved;
}

bool openStopPipe() {
  static const bool ok = [] {
    if (::pipe(g_stopPipe) != 0) return false;
    for (int fd : g_stopPipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
  }();
  return ok;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "?";
  }
}

// While it lives, the three signals call `onSignal` on the UI thread; the earlier handlers
// come back when it ends.
class StopSignals {
 public:
  explicit StopSignals(std::function<void(int)> onSignal) {
    if (!openStopPipe()) return;
    unsigned char drain[64];
    while (::read(g_stopPipe[0], drain, sizeof drain) > 0) {
    }  // a request left over from an earlier window is not this one's
    notifier_ = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [fn = std::move(onSignal)] {
      unsigned char buf[64];
      int last = 0;
      for (ssize_t n; (n = ::read(g_stopPipe[0], buf, sizeof buf)) > 0;) last = buf[n - 1];
      if (last) fn(last);
    });
    struct sigaction sa {};
    sa.sa_handler = &onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) installed_[i] = ::sigaction(kSignals[i], &sa, &old_[i]) == 0;
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      if (installed_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
  std::array<struct sigaction, 3> old_{};
  std::array<bool, 3> installed_{};
  std::unique_ptr<QSocketNotifier> notifier_;
};

std::mutex& leftoverExitMu() {
  static std::mutex m;
  return m;
}
std::function<void()>& leftoverExit() {
  static std::function<void()> f;
  return f;
}

}  // namespace

void SetLeftoverTasksExit(std::function<void()> fn) {
  std::lock_guard lk(leftoverExitMu());
  leftoverExit() = std::move(fn);
}

Error Run(const Context& ctx, WindowDeps deps, const QIcon& icon) {
  const bool debug = EqualFoldASCII(TrimSpace(deps.Config.Mode), "debug");
  auto view = std::make_unique<mainView>(ctx, std::move(deps), debug);
  auto cfg = view->Config();
  auto fit = computeWindowFitInfo(static_cast<int>(cfg.MainWindowWidth), static_cast<int>(cfg.MainWindowHeight));
  view->logf("软件初始化: 配置窗口={}x{}, 适配窗口={}x{}, 系统DPI={}, 系统缩放={}%, 窗口上限={}%, 工作区像素={}x{}, 工作区逻辑={}x{}",
             fit.configuredWidth, fit.configuredHeight, fit.width, fit.height, fit.dpi, fit.scalePercent,
             fit.capPercent, fit.usablePixelWidth, fit.usablePixelHeight, fit.usableLogicalWidth,
             fit.usableLogicalHeight);
  if (auto err = view->buildWindow(fit, icon)) {
    stopLotteryPolling(*view);
    return err;
  }
  QPointer<MainWindow> w = view->mw;
  QEventLoop loop;
  QObject::connect(w, &MainWindow::closed, &loop, &QEventLoop::quit);
  StopSignals stopSignals([&view, w](int sig) {
    view->logf("关闭: 收到系统终止请求 {}，按正常流程关闭窗口", signalName(sig));
    // Open dialogs are dismissed first (as cancelled), so no nested loop keeps the window's
    // close waiting for an answer that nobody will give.
    for (auto* top : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) d->reject();
    }
    if (w && w->isVisible()) w->close();
  });
  view->startSequence(icon);
  if (w && w->isVisible()) loop.exec();
  const bool allEnded = view->shutdown();
  delete w.data();
  if (!allEnded) {
    // A task that outlived the bounded wait still holds the view and may be inside the
    // database: returning would let start-up close and free the database (and the records the
    // task reads) under it. The task ends with the process instead; the database's journal
    // keeps what it had committed.
    (void)view.release();
    std::function<void()> exitNow;
    {
      std::lock_guard lk(leftoverExitMu());
      exitNow = leftoverExit();
    }
    if (exitNow) {
      exitNow();
    } else {
      applog::Close();
      std::_Exit(0);
    }
  }
  return {};
}

}  // namespace vo28::ui::mainwindow
