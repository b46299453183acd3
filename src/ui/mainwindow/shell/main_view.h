#pragma once
// mainView: the one state object of the main window. The window-wide widgets and models, the
// handles of the window-wide loops and the per-account maps live here; each page's widgets and
// state are in the page's record (page_fields.h, declared in the page's folder). Widget fields
// are empty until the window builder creates them, and every user checks them first.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <fmt/format.h>

#include "api/current_install.h"
#include "accounts/engine.h"
#include "accounts/host.h"
#include "api/placebet.h"
#include "betting/host.h"
#include "betting/runner.h"
#include "betting/runner_host.h"
#include "betting/steps.h"
#include "bootstrap/deps.h"
#include "config/config.h"
#include "core/context.h"
#include "core/time_source.h"
#include "core/timers.h"
#include "draws/poll.h"
#include "model/account.h"
#include "records/sim_records.h"
#include "schedule/paused_lists.h"
#include "schedule/schedules.h"
#include "ui/account/table_model.h"
#include "ui/mainwindow/shell/account_store.h"
#include "ui/mainwindow/shell/console_log.h"
#include "follow/runner.h"
#include "ui/mainwindow/ai/ai_predict_page.h"
#include "ui/mainwindow/follow_report/follow_report_page.h"
#include "ui/mainwindow/followed_users/followed_user_pages.h"
#include "ui/mainwindow/shell/page_fields.h"
#include "ui/mainwindow/shell/task_group.h"
#include "ui/mainwindow/shell/window_fit.h"

namespace vo28::ui::mainwindow {

inline constexpr int kPageCount = 15;
// Page index → button text, and the order of the buttons in the bar.
extern const std::array<const char*, kPageCount> kPageTitles;
extern const std::array<int, kPageCount> kBarOrder;
// Order of the pages in the page stack, top to bottom.
extern const std::array<int, kPageCount> kStackOrder;

// What the window gets from start-up: the configuration (read and written under a lock, since
// the configuration page changes it while tasks read it), its folder and the account store.
struct WindowDeps {
  config::Config Config;
  std::filesystem::path ConfigDir;
  std::shared_ptr<AccountStore> Accounts;
  std::string BuildStamp;
  // The repositories behind the engines (connects, pollers); none in tests of the bare window.
  bootstrap::Deps* Store = nullptr;
  // The process's lock on its data folder, moved along with the folder; none in most tests.
  platform::DataDirLocks* DataDirLocks = nullptr;
};

class MainWindow;
class AgentPage;
class RecordsFeature;
class RandomBetPage;
class SchedulesView;

// The captcha dialog: the image (or a fallback label naming the saved file), a hint and one
// edit; the trimmed text on "确定", empty on "取消" or close. UI thread.
std::string runCaptchaInputDialog(QWidget* owner, const std::string& image, const std::string& path);

class mainView : public PageFields {
 public:
  mainView(Context ctx, WindowDeps deps, bool debug, TimeSource& ts = SystemTime());
  ~mainView();
  mainView(const mainView&) = delete;
  mainView& operator=(const mainView&) = delete;

  // --- shared ---
  Context ctx;
  TimeSource& ts;
  QPointer<MainWindow> mw;
  account::TableModel* data = nullptr;  // owned by the view (lives as long as it)

  config::Config Config() const;
  void SetConfig(const config::Config& c);
  // Writes a changed copy of the configuration through `save` and, when that works, makes it
  // the running configuration; all under the configuration lock.
  Error UpdateConfig(const std::function<void(config::Config&)>& change,
                     const std::function<Error(const config::Config&)>& save);
  std::filesystem::path ConfigDir() const { return deps_.ConfigDir; }
  AccountStore* Accounts() const { return deps_.Accounts.get(); }
  // The repositories (none in tests of the bare window).
  bootstrap::Deps* Store() const { return deps_.Store; }
  platform::DataDirLocks* DataDirLocks() const { return deps_.DataDirLocks; }

  // --- subsystem 3: main window ---
  QPointer<QPlainTextEdit> console;
  bool debugMode = false;
  std::array<QPointer<QWidget>, kPageCount> pages{};
  std::array<QPointer<QPushButton>, kPageCount> navBtns{};
  std::int64_t currentPageIndex = 0;
  QWidget* accountPage() const { return pages[0]; }
  QWidget* settingsPage() const { return pages[1]; }
  QWidget* oddsSettingsPage() const { return pages[11]; }

  // The account table over `data`, filled by the home page's builder (empty until then); the
  // other widgets of the pages are in their records (page_fields.h).
  QPointer<QTableView> tv;
  // --- random-bet plan page ---
  std::shared_ptr<RandomBetPage> randomBetPage;
  void refreshRandomBetPage();

  // --- followed-user pages (TG users, partner users) ---
  std::unique_ptr<FollowedUserPage> tgUsers, mvUsers;
  // --- follow report page ---
  std::unique_ptr<FollowReportPage> followReport;
  // The AI page's analysis and its auto-analysis loop.
  std::unique_ptr<AIPredictPage> aiPredict;
  // --- follow placers (mv_bet, tg_bet) on the bet engine ---
  std::unique_ptr<FollowHostAdapter> followHost;
  std::unique_ptr<follow::StepsPort> followSteps;
  follow::ExternalBatchLog externalBatchSig;

  // --- console log ---
  template <class... Args>
  void logf(fmt::format_string<Args...> f, Args&&... args) {
    logLine(fmt::format(f, std::forward<Args>(args)...));
  }
  void logLine(const std::string& message);
  // Adds a batch of console lines (each ended by a line break), the oldest lines giving way
  // beyond kConsoleMaxLines. UI thread.
  void appendConsoleText(const QString& text);
  void logSlow(std::string_view name, SteadyTime start, Nanos threshold);

  // --- UI thread ---
  // Runs fn on the UI thread; dropped once the window is gone.
  void post(std::function<void()> fn);
  // Starts a background task that shutdown stops and waits for.
  bool goTask(std::function<void(std::stop_token)> fn);

  // --- window ---
  Error buildWindow(const windowFitInfo& fit, const QIcon& icon);
  void startSequence(const QIcon& icon);
  // Stops every loop and waits for the background tasks; false when some did not end in time.
  bool shutdown();
  void switchPage(int index);

  // --- layout ---
  void scheduleLayoutDebounced(bool accountTableOnly);
  void scheduleAccountTableLayout() { scheduleLayoutDebounced(false); }
  void applyLayoutNow(bool accountTableOnly);
  int layoutPasses() const { return layoutPasses_.load(); }
  int layoutPassesAccountOnly() const { return layoutPassesAccountOnly_.load(); }

  // --- accounts ---
  Error reloadAccounts();
  // A reload in two halves: the read (any thread) and the rows taken into the table (UI thread).
  // The debounced reload reads on a background task; a load older than the one shown is dropped.
  struct LoadedAccounts {
    std::vector<AccountRecord> list;
    std::vector<std::string> reasons;  // the pause reason of each paused account
    std::uint64_t seq = 0;
  };
  Result<LoadedAccounts> loadAccountsForTable(const Context& c);
  void applyAccounts(LoadedAccounts loaded);
  // How often the pages' account combos were refilled (they are only when the list changed).
  int comboRefills() const { return comboRefills_.load(); }
  void requestReloadAccountsDebounced();
  // The number of accounts set from "running" to "paused".
  int resetBetStatusOnStartup();
  // A file in the configuration folder that exists while a window runs: found at a start, it
  // says the last run ended without its shutdown (a crash, a kill). Nothing without a folder.
  static constexpr const char* kRunMarkerName = "window-running.marker";
  // True when the marker was already there; the marker is (re)written either way.
  bool openRunMarker();
  void closeRunMarker();
  void resumeConnectedPollers(std::stop_token stop = {});
  std::string rawLotteryTypeAt(int index) const;
  int reloadCount() const { return reloads_.load(); }
  // Per account, the unreadable fields already logged (UI thread): one line per account, not
  // one per reload.
  std::unordered_map<std::int64_t, std::vector<std::string>> unreadableLogged;

  // --- records and reports (records_feature.h) ---
  std::unique_ptr<RecordsFeature> records;

  // --- watchdog ---
  void startUIWatchdog();

  // --- accounts on line (the engine lives in src/accounts; this side wires the table) ---
  // The accounts engine: connects, session guard, pollers, window issue poll, captcha prompt.
  std::unique_ptr<accounts::Engine> accountsEngine;
  // The 592 page with the agent back-office engine (page_agent*.cpp).
  std::unique_ptr<AgentPage> agentPage;
  // UI thread: starts a connect of the row's account (message boxes for a bad URL).
  void connectAccountAtRow(int row);
  // UI thread: stops the poller and the bet runner, logs out and clears the stored session.
  void disconnectAccountAtRow(int row);
  // Any task: the connection text of the account's row.
  void setAccountRowStatus(std::int64_t id, const std::string& text);
  // Any task: a message box at most once in 10 s per title and text, one at a time.
  void msgBoxOnUI(const std::string& title, const std::string& text, accounts::MsgIcon icon);
  void stopPolling(std::int64_t id);
  // UI thread: the six labels of the home draw bar; none resets them.
  void syncHomeDrawBarFromInstall(const std::string& lotteryType, const std::optional<api::CurrentInstall>& in);
  // The base window title, or that title with the current issue.
  std::string windowTitleFor(const std::string& lotteryType, const std::optional<api::CurrentInstall>& in) const;

  // --- betting engine (src/betting; this side is its host) ---
  // The bet runners with their registry, guards and confirm-bet step, and the statistics
  // loop with the runner watchdog; none without a store.
  std::unique_ptr<betting::BetEngine> betEngine;
  // The shared bet steps (order log, limits, game type, odds) the placers use.
  std::unique_ptr<betting::BetSteps> betSteps;
  // The simulated bet records: settled by the runners, summed by the risk check.
  std::unique_ptr<records::SimRecords> simRecords;
  // What the engine, the bet steps and the simulated records talk through (betting_host.cpp).
  struct BettingHost : betting::RunnerHost, betting::Host, records::Host {};
  betting::RunnerHost& runnerHost() { return *bettingHost_; }
  // A bet of the account that missed its issue's close is named in the row's run state until
  // a bet of another issue is taken. Any thread; bursts become one update of the column.
  void noteBetMissed(std::int64_t id, const std::string& issue, const std::string& why);
  void noteBetTaken(std::int64_t id, const std::string& issue);
  // UI thread: the trigger-mode combo from the stored mode (once at window start), and the
  // combo's mode into the store (the draw bar's save button calls it after the seconds).
  void loadBetTriggerModeFromDB();
  Error saveBetTriggerMode();
  // The settings repository of the store; none without one.
  repo::AppSettingRepository* settingsStore() const { return deps_.Store ? &deps_.Store->AppSettings : nullptr; }

  // --- repositories ---
  bootstrap::Deps* Data() const { return deps_.Store; }

  // --- message boxes ---
  // A box modal on the window; UI thread.
  void msgBox(QMessageBox::Icon icon, const std::string& title, const std::string& text);



  // --- account page actions ---
  void wireAccountPage();
  std::optional<int> singleCheckedIndex(std::string_view action);
  std::optional<int> singleCheckedOrCurrentIndex(std::string_view action);
  void syncAccountBetToggleButton();
  void syncAccountConnToggleButton();
  void addAccount();
  void deleteAccount();
  void editAccountFieldForCurrentRow();
  void editAccountField(int row, const std::string& key);
  void editBetModeForRow(int row);
  void toggleAccountConnection();
  void toggleAccountBetting();
  void endAccountBetting();
  void onTableMouseDown(const QPoint& pos, Qt::MouseButton button);
  void onTableDoubleClick(const QPoint& pos);

  // --- starting, pausing and ending betting ---
  // The lists of accounts paused by the risk check and the daily stop.
  schedule::PausedLists& pausedLists() { return *pausedLists_; }
  void stopBetRunnerAndBaselines(std::int64_t id);
  void resetAccountBettingPlan(std::int64_t id, const std::string& label);
  void startAccountBettingAtRow(int row);
  void startBetRunnerAsync(std::int64_t id, model::Account a);
  // Any thread, returns at once: the start of betting for many accounts (the daily schedule's)
  // as one background task: each account read and checked as the row's start does, the
  // refusals in one box, the started rows changed in one model update, the runners started
  // one after another on that task (no thread per account).
  void startAccountsBetting(std::vector<std::int64_t> ids);
  // Why the start of betting is refused for the account (box icon, title, text); none when it
  // may start. Any thread (reads the draws of an AI account).
  struct StartRefusal {
    QMessageBox::Icon icon;
    std::string title, text;
  };
  std::optional<StartRefusal> startRefusalOf(const model::Account& a, const Context& c);
  // The background half of a start: status, baselines, pause reason, then the runner.
  void startBetRunnerNow(std::int64_t id, const model::Account& a);
  void pauseAccountBettingAtRowReason(int row, const std::string& reason);
  // Not on the UI thread; returns when done: the pause of many accounts with one reason (the
  // daily schedule's stop), as the row's pause does for each, with one change of the paused
  // lists, one model update and one box for failed writes. Returns the ids paused.
  std::vector<std::int64_t> pauseAccountsBetting(const std::vector<schedule::AccountRowRef>& rows,
                                                 const std::string& reason);
  void endAccountBettingAtRow(int row);

  // Loop handles of this subsystem.
  std::mutex homeDataRefreshMu;
  std::optional<SteadyTime> lastHomeDataRefresh;

  static constexpr std::chrono::milliseconds kLayoutDebounce{260};
  static constexpr std::chrono::milliseconds kReloadDebounce{220};
  static constexpr std::chrono::milliseconds kReloadMaxWait{1000};
  static constexpr std::chrono::milliseconds kShutdownWait{5000};

  // --- home tables of current and previous issue orders (home_orders.cpp) ---
  void startCurrentIssueOrdersLoop();
  void stopCurrentIssueOrdersLoop();
  // Asks for one refresh; any thread, returns at once.
  void syncCurrentIssueOrdersOnce();
  // The same, redrawing even unchanged contents.
  void requestCurrentIssueRefresh();
  std::unique_ptr<struct HomeOrders> homeOrders;

  // --- daily start/stop and market-hours schedules (schedules/schedules_view.h) ---
  std::unique_ptr<SchedulesView> schedules;

 private:
  friend class RandomBetPage;
  void layoutAccountTable();
  void layoutSpreadTable(QTableView* t, QWidget* page, const struct SpreadSpec& shape, bool homeMember);
  void layoutAccountStatsTable();
  void syncAccountComboBox(QComboBox* combo, std::optional<std::int64_t> id, bool* suppress);
  std::optional<std::int64_t> selectedAccountID(QComboBox* combo) const;
  void stopAllBetRunners();

  void buildPausedLists();
  void publishRunNotesSoon();
  struct RunNote {
    std::string issue, text;
  };
  std::mutex runNotesMu_;
  std::unordered_map<std::int64_t, RunNote> runNotes_;
  std::atomic<bool> runNotesPosted_{false};

  WindowDeps deps_;
  std::unique_ptr<accounts::Host> accountsHost_;
  std::unique_ptr<BettingHost> bettingHost_;
  std::unique_ptr<schedule::PausedLists> pausedLists_;
  mutable std::mutex cfgMu_;
  std::unique_ptr<account::TableModel> dataOwner_;
  std::unique_ptr<ConsoleQueue> consoleQueue_;
  TaskGroup tasks_;
  std::mutex postMu_;
  QPointer<QObject> postTarget_;

  std::mutex reloadDebounceMu;
  std::unique_ptr<OneShotTimer> reloadDebounceTimer;
  std::optional<SteadyTime> reloadFirstRequest_;
  std::mutex layoutDebounceMu;
  std::unique_ptr<OneShotTimer> layoutDebounceTimer;
  bool layoutPendingAccountOnly_ = true;
  std::atomic<int> layoutPasses_{0};
  std::atomic<int> layoutPassesAccountOnly_{0};
  std::atomic<int> reloads_{0};
  std::atomic<std::uint64_t> reloadSeq_{0};
  std::uint64_t reloadApplied_ = 0;  // UI thread
  std::vector<std::string> comboTexts_;  // UI thread
  std::atomic<int> comboRefills_{0};
  std::atomic<bool> watchdogStarted_{false};
};

std::unique_ptr<mainView::BettingHost> newBettingHost(mainView& v);

// The main window widget: tells the view when the operator closes it.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(mainView* view) : view_(view) {}
 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  mainView* view_;
};

// The window's entry: builds the view and the window, runs the start sequence and the
// message loop until the window closes, then the shutdown. An error only when the window
// cannot be created.
Error Run(const Context& ctx, WindowDeps deps, const QIcon& icon);

// What Run does when background tasks are still running after the shutdown's bounded wait.
// By default the process ends there (the file log closed first), since returning would close
// the database under those tasks; tests put a function of their own here (empty: the default).
void SetLeftoverTasksExit(std::function<void()> fn);

}  // namespace vo28::ui::mainwindow
