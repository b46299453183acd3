// The daily start/stop schedule and the market-hours schedule on a virtual clock, with a fake
// window host (its "UI" thread runs the posted closures) and a real SQLite file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <condition_variable>
#include <functional>
#include <deque>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "betting/pause.h"
#include "core/format.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "repo/repo_testing.h"
#include "schedule/schedules.h"
#include "schedule/settings.h"

using namespace vo28;
using namespace vo28::schedule;
using namespace std::chrono_literals;

namespace {

// 2026-12-14 hh:mm:ss Beijing.
clock::Time bj(int h, int m, int s = 0, int day = 14) { return clock::Beijing().FromCivil(2026, 12, day, h, m, s); }
WallTime wall(const clock::Time& t) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(t.tp.time_since_epoch()));
}

class FakeHost : public Host {
 public:
  explicit FakeHost(repo::AccountRepository& acc, db::DB& db) : acc_(acc), db_(db) {
    ui_ = std::jthread([this](std::stop_token st) {
      std::unique_lock lk(mu_);
      while (true) {
        cv_.wait(lk, st, [&] { return !queue_.empty(); });
        if (st.stop_requested()) return;
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lk.unlock();
        fn();
        lk.lock();
        ++ran_;
        cv_.notify_all();
      }
    });
  }
  ~FakeHost() override {
    ui_.request_stop();
    cv_.notify_all();
  }
  void Log(std::string line) override {
    std::lock_guard lk(mu_);
    logs.push_back(std::move(line));
  }
  void RequestReloadAccounts() override { ++reloads; }
  void PostUI(std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
    ++posted_;
    cv_.notify_all();
  }
  bool WindowReady() override { return true; }
  std::vector<AccountRowRef> AccountRows() override {
    std::vector<AccountRowRef> out;
    auto l = acc_.List(Context::Background());
    if (l.ok()) {
      for (auto& a : l.value) out.push_back({a.ID, a.Username, a.BetStatus});
    }
    if (emptyTable) out.clear();
    return out;
  }
  // The account page's operations: they take the account out of the paused lists.
  void StartAccountsBetting(std::vector<std::int64_t> ids) override {
    for (auto id : ids) {
      if (refuse.count(id)) continue;  // refused (no plan, no cookie): nothing changes
      (void)db_.Exec(Context::Background(), "UPDATE accounts SET bet_status = 'running' WHERE id = ?", {id});
      if (lists) lists->remove(id);
    }
    std::lock_guard lk(mu_);
    startedOnUI += std::this_thread::get_id() == ui_.get_id() ? 1 : 0;
    started.insert(started.end(), ids.begin(), ids.end());
    ++startBatches;
  }
  // Closures run on the fake UI thread.
  int uiRuns() {
    std::lock_guard lk(mu_);
    return ran_;
  }
  std::vector<std::int64_t> PauseAccountsBetting(std::vector<AccountRowRef> rows, const std::string& reason) override {
    std::vector<std::int64_t> ids;
    for (const auto& r : rows) {
      (void)db_.Exec(Context::Background(), "UPDATE accounts SET bet_status = 'paused' WHERE id = ?", {r.ID});
      if (lists) lists->remove(r.ID);
      ids.push_back(r.ID);
    }
    std::lock_guard lk(mu_);
    for (auto id : ids) pauses[id] = reason;
    pausedOnUI += std::this_thread::get_id() == ui_.get_id() ? 1 : 0;
    ++pauseBatches;
    return ids;
  }
  void UpdateCreditHint() override { ++hints; }
  void StopBetRunner(std::int64_t id) override {
    std::lock_guard lk(mu_);
    stopped.push_back(id);
  }
  void StartBetRunner(std::int64_t id) override {
    std::lock_guard lk(mu_);
    runners.push_back(id);
  }
  void SetResumeBaselines(std::int64_t id, std::optional<Cents> quota, std::optional<Cents> pl) override {
    std::lock_guard lk(mu_);
    baselines[id] = {quota.value_or(-1), pl.value_or(-1)};
  }
  std::optional<Cents> CurrentRealProfit(const Context&, std::int64_t) override { return 1234; }

  // Waits until every posted closure has run.
  void drain() {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, 10s, [&] { return ran_ == posted_; });
  }
  int count(std::string_view part) {
    std::lock_guard lk(mu_);
    int n = 0;
    for (auto& l : logs) n += l.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::int64_t> Runners() {
    std::lock_guard lk(mu_);
    return runners;
  }
  std::vector<std::int64_t> Started() {
    std::lock_guard lk(mu_);
    return started;
  }

  PausedLists* lists = nullptr;
  std::set<std::int64_t> refuse;  // set before the ticks
  std::atomic<bool> emptyTable{false};
  std::vector<std::string> logs;
  std::vector<std::int64_t> started, stopped, runners;
  std::map<std::int64_t, std::string> pauses;
  std::map<std::int64_t, std::pair<Cents, Cents>> baselines;
  std::atomic<int> reloads{0}, hints{0};
  int startBatches = 0, startedOnUI = 0, pauseBatches = 0, pausedOnUI = 0;

 private:
  repo::AccountRepository& acc_;
  db::DB& db_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> queue_;
  int posted_ = 0, ran_ = 0;
  std::jthread ui_;
};

class ScheduleTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    accounts_ = std::make_unique<repo::AccountRepository>(*db_);
    settings_ = std::make_unique<repo::AppSettingRepository>(*db_);
    build();
  }
  // A new engine, host and lists on the same database (the window started again).
  void build() {
    s_.reset();
    host_.reset();
    lists_ = std::make_unique<PausedLists>(settings_.get(), vt_);
    host_ = std::make_unique<FakeHost>(*accounts_, *db_);
    host_->lists = lists_.get();
    Deps d{db_.get(), accounts_.get(), settings_.get(), lists_.get(), host_.get(), &vt_};
    s_ = std::make_unique<Schedules>(d);
  }
  void TearDown() override {
    s_.reset();
    host_.reset();
    RepoTest::TearDown();
  }
  std::int64_t add(const std::string& name, const std::string& conn, const std::string& bet, const std::string& quota = "") {
    model::Account a;
    a.Username = name;
    a.Password = "pw";
    a.URL = "https://example.invalid";
    auto id = accounts_->Insert(ctx_, a);
    EXPECT_TRUE(id.ok());
    (void)db_->Exec(ctx_, "UPDATE accounts SET connection_status = ?, bet_status = ?, quota_amount = ? WHERE id = ?",
                    {conn, bet, quota, id.value});
    return id.value;
  }
  std::string betStatus(std::int64_t id) { return accounts_->GetByID(ctx_, id).value.BetStatus; }
  void setConn(std::int64_t id, std::string_view conn) {
    (void)db_->Exec(ctx_, "UPDATE accounts SET connection_status = ? WHERE id = ?", {std::string(conn), id});
  }
  void setBet(std::int64_t id, std::string_view bet) {
    (void)db_->Exec(ctx_, "UPDATE accounts SET bet_status = ? WHERE id = ?", {std::string(bet), id});
  }
  void set(std::string_view k, std::string_view v) { (void)settings_->Set(ctx_, k, v); }
  std::string get(std::string_view k) { return settings_->Get(ctx_, k).value; }
  void at(const clock::Time& t) { vt_.SetWall(wall(t)); }
  void dailyTick() {
    s_->autoBetScheduleTick(ctx_);
    host_->drain();
  }
  void creditTick() {
    s_->creditScheduleTick(ctx_);
    host_->drain();
  }

  std::unique_ptr<repo::AccountRepository> accounts_;
  std::unique_ptr<repo::AppSettingRepository> settings_;
  std::unique_ptr<PausedLists> lists_;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<Schedules> s_;
};

}  // namespace

TEST(ScheduleRules, TimesAndSessions) {
  EXPECT_EQ(normalizeHHMM(" 7\xEF\xBC\x9A" "5 "), "07:05");
  EXPECT_EQ(normalizeHHMM("+9:-0"), "09:00");
  for (auto bad : {"25:00", "12:60", "12", "1:2:3", "a:b", "", "12:"}) EXPECT_EQ(normalizeHHMM(bad), "") << bad;
  EXPECT_TRUE(timeReached(bj(15, 0), "15:00"));
  EXPECT_FALSE(timeReached(bj(14, 59, 59), "15:00"));

  struct Case {
    clock::Time t;
    bool closed;
    const char* label;
    clock::Time next;
  } cases[] = {
      {bj(5, 59, 59), false, "交易中（06:00 封盘）", bj(6, 0)},
      {bj(6, 0), true, "早盘封盘中（07:00 开盘）", bj(7, 0)},
      {bj(7, 0), false, "交易中（19:00 封盘）", bj(19, 0)},
      {bj(19, 0), true, "晚盘封盘中（19:30 开盘）", bj(19, 30)},
      {bj(19, 30), false, "交易中（次日 06:00 封盘）", bj(6, 0, 0, 15)},
  };
  for (const auto& c : cases) {
    auto s = creditSessionAt(c.t);
    EXPECT_EQ(s.Closed, c.closed) << c.label;
    EXPECT_EQ(s.Label, c.label);
    EXPECT_TRUE(s.Next == c.next) << c.label;
  }
  EXPECT_TRUE(lastCreditOpenAt(bj(6, 30)) == bj(19, 30, 0, 13));
  EXPECT_TRUE(lastCreditOpenAt(bj(7, 0)) == bj(7, 0));
  EXPECT_TRUE(lastCreditOpenAt(bj(19, 29)) == bj(7, 0));
  EXPECT_TRUE(lastCreditOpenAt(bj(19, 30)) == bj(19, 30));
  EXPECT_TRUE(lastCreditOpenAt(bj(23, 59)) == bj(19, 30));
  EXPECT_EQ(formatCountdown(-5s), "00:00:00");
  EXPECT_EQ(formatCountdown(std::chrono::hours(101) + 61s + 900ms), "101:01:01");

  // Catch-up: 6 hours after the start still counts, a second later does not; before the stop.
  EXPECT_TRUE(autoStartCatchUpAllowed(bj(13, 0), "07:00", "", false));
  EXPECT_FALSE(autoStartCatchUpAllowed(bj(13, 0, 1), "07:00", "", false));
  EXPECT_TRUE(autoStartCatchUpAllowed(bj(21, 59), "09:00", "22:00", true));
  EXPECT_FALSE(autoStartCatchUpAllowed(bj(22, 0), "09:00", "22:00", true));
  EXPECT_FALSE(autoStartCatchUpAllowed(bj(10, 0), "x", "", false));
}

TEST_F(ScheduleTest, SettingsAccessors) {
  struct {
    const char* v;
    bool want;
  } cases[] = {{"1", true}, {"TRUE", true}, {" on ", true}, {"On", false}, {"yes", false}, {"0", false}, {"", true}};
  for (auto& c : cases) {
    set("k", c.v);
    EXPECT_EQ(settingBool(ctx_, settings_.get(), "k", true), c.want) << c.v;
  }
  saveIDList(ctx_, settings_.get(), "ids", {3, 1});
  EXPECT_EQ(get("ids"), "[3,1]");
  EXPECT_EQ(loadIDList(ctx_, settings_.get(), "ids"), (std::vector<std::int64_t>{3, 1}));
  set("ids", "[1,");
  EXPECT_TRUE(loadIDList(ctx_, settings_.get(), "ids").empty());
  EXPECT_FALSE(settingBool(ctx_, nullptr, "k", false));
}

TEST_F(ScheduleTest, DailyStartFiresOnceAndRetriesWhileUnconnected) {
  auto a = add("a", "connected", "idle");
  auto b = add("b", "disconnected", "idle");
  auto c = add("c", "connected", "running");
  set("auto_bet_start_on", "1");
  set("auto_bet_start_time", "07:00");
  at(bj(6, 59, 59));
  dailyTick();
  EXPECT_TRUE(host_->started.empty());
  at(bj(7, 0));
  dailyTick();
  EXPECT_EQ(host_->started, (std::vector<std::int64_t>{a}));  // c was running, b not connected
  EXPECT_EQ(host_->startBatches, 1);
  EXPECT_EQ(get("auto_bet_start_fired_day"), "2026-12-14");
  EXPECT_EQ(host_->count("自动开启完成（新开启 1 个，已在投注 1 个）"), 1);
  at(bj(7, 0, 20));
  dailyTick();
  EXPECT_EQ(host_->started.size(), 1u);  // once a day
  (void)b, (void)c;

  // Only unconnected accounts: the day stays open and the line repeats on the 15th attempt.
  set("auto_bet_start_fired_day", "");
  (void)db_->Exec(ctx_, "UPDATE accounts SET connection_status = 'disconnected', bet_status = 'idle'");
  for (int i = 0; i < 15; ++i) dailyTick();
  EXPECT_EQ(get("auto_bet_start_fired_day"), "");
  EXPECT_EQ(host_->count("本次没能开启（3/3 个账号未连接）"), 2);

  // An empty account table: retried later.
  host_->emptyTable = true;
  dailyTick();
  EXPECT_EQ(host_->count("账号列表尚未就绪"), 1);
  EXPECT_EQ(get("auto_bet_start_fired_day"), "");
}

// The daily start of many accounts holds the window for one copy of the table's rows: the
// accounts are read on the loop's task and the connected ones start as one batch, in table order.
TEST_F(ScheduleTest, DailyStartOfManyAccountsIsOneBatchOffTheUIThread) {
  std::vector<std::int64_t> connected;
  for (int i = 0; i < 40; ++i) {
    auto id = add("m" + std::to_string(i), i % 4 == 3 ? "disconnected" : "connected", "idle");
    if (i % 4 != 3) connected.push_back(id);
  }
  std::sort(connected.begin(), connected.end(), std::greater<>());  // the table lists the newest first
  set("auto_bet_start_on", "1");
  set("auto_bet_start_time", "07:00");
  at(bj(7, 0));
  const int uiBefore = host_->uiRuns();
  dailyTick();
  host_->drain();
  EXPECT_EQ(host_->uiRuns() - uiBefore, 1);
  EXPECT_EQ(host_->startBatches, 1);
  EXPECT_EQ(host_->startedOnUI, 0);
  EXPECT_EQ(host_->started, connected);
  EXPECT_EQ(host_->count("自动开启完成（新开启 30 个，已在投注 0 个）"), 1);
  EXPECT_EQ(host_->count("未连接，跳过"), 10);
}

// Two of three accounts are connected at the start time; the third, skipped then, connects a
// minute later and is started once, on the schedule's own 20 s ticks, without a trip to the UI
// thread and without touching the day already marked.
TEST_F(ScheduleTest, DailyStartStartsASkippedAccountOnceItConnects) {
  auto a = add("a", "connected", "idle");
  auto b = add("b", "connected", "paused");
  auto c = add("c", "disconnected", "paused");
  set("auto_bet_start_on", "1");
  set("auto_bet_start_time", "07:00");
  at(bj(6, 59, 50));
  s_->startAutoBetScheduleLoop();
  auto tickTo = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(vt_.WaitForQuiet(1));
      vt_.Advance(20s);
    }
    ASSERT_TRUE(vt_.WaitForQuiet(1));
    host_->drain();
  };
  tickTo(3);  // 07:00:10 starts a and b, 07:00:30, 07:00:50
  EXPECT_EQ(host_->Started(), (std::vector<std::int64_t>{b, a}));
  EXPECT_EQ(host_->count("定时投注: 账号 c 未连接，跳过（连上后会继续尝试自动开启）"), 1);
  EXPECT_EQ(get("auto_bet_start_fired_day"), "2026-12-14");
  const int uiRuns = host_->uiRuns();

  setConn(c, "connected");
  tickTo(1);  // 07:01:10
  EXPECT_EQ(host_->Started(), (std::vector<std::int64_t>{b, a, c}));
  EXPECT_EQ(betStatus(c), "running");
  EXPECT_EQ(host_->count("定时投注: 账号 c 已连接，自动开启投注"), 1);
  tickTo(5);
  EXPECT_EQ(host_->Started().size(), 3u);
  EXPECT_EQ(host_->startBatches, 2);
  EXPECT_EQ(host_->startedOnUI, 0);
  EXPECT_EQ(host_->uiRuns(), uiRuns);
  EXPECT_EQ(get("auto_bet_start_fired_day"), "2026-12-14");
  EXPECT_EQ(host_->count("自动开启完成"), 1);
  s_->Shutdown();
}

// A skipped account whose betting someone else started, paused or stopped after the start is
// never started by the schedule; one whose start was refused is not started again.
TEST_F(ScheduleTest, DailyStartLeavesSkippedAccountsThatWereHandledMeanwhile) {
  add("on", "connected", "idle");
  auto keep = add("keep", "disconnected", "paused");
  auto startPause = add("startPause", "disconnected", "paused");
  auto ended = add("ended", "disconnected", "paused");
  auto cut = add("cut", "disconnected", "idle");
  auto risk = add("risk", "disconnected", "paused");
  auto reopened = add("reopened", "disconnected", "paused");
  auto refused = add("refused", "disconnected", "idle");
  host_->refuse = {refused};
  set("auto_bet_start_on", "1");
  set("auto_bet_start_time", "07:00");
  at(bj(7, 0));
  dailyTick();
  ASSERT_EQ(host_->count("未连接，跳过"), 7);

  // Between two ticks, all connected again: the operator starts and pauses startPause, ends
  // ended, disconnects cut by hand (and connects it again); the market open resumes risk and
  // the take-profit/stop-loss check pauses it; reopened is resumed and seen running at a tick.
  for (auto id : {keep, startPause, ended, cut, risk, reopened, refused}) setConn(id, "connected");
  lists_->remove(startPause);
  lists_->remove(startPause);
  lists_->remove(ended);
  lists_->remove(cut);
  setBet(risk, "running");
  lists_->markRiskPaused(risk);
  setBet(risk, "paused");
  setBet(reopened, "running");
  at(bj(7, 0, 20));
  dailyTick();
  // reopened is paused by a market close later; it stays paused.
  setBet(reopened, "paused");
  for (auto t : {bj(7, 0, 40), bj(7, 1), bj(7, 1, 20)}) {
    at(t);
    dailyTick();
  }
  std::vector<std::int64_t> started = host_->Started();
  started.erase(started.begin());  // "on", at the start
  EXPECT_EQ(started, (std::vector<std::int64_t>{refused, keep}));  // table order, newest first
  EXPECT_EQ(host_->startBatches, 2);
  for (auto id : {startPause, ended, risk, reopened}) EXPECT_EQ(betStatus(id), "paused") << id;
  EXPECT_EQ(betStatus(cut), "idle");
  for (auto name : {"startPause", "ended", "cut", "risk"}) {
    EXPECT_EQ(host_->count(fmt::format("定时投注: 账号 {} 跳过后已被另行开始、暂停或停止，不再自动开启", name)), 1) << name;
  }
  EXPECT_EQ(host_->count("定时投注: 账号 refused 已连接，自动开启投注"), 1);
  EXPECT_EQ(host_->count("已连接，自动开启投注"), 2);
}

// A skipped account is started until the stop or the end of the catch-up window (6 hours after
// the start time, inclusive, also for a start made up late), whichever comes first. A stop
// whose time of day lies before the start fires at once on the first day (the tick after the
// start) and the next day after a stop that fired earlier that day; a stop at the start's own
// minute leaves no retry at all.
TEST_F(ScheduleTest, DailyStartRetriesSkippedAccountsOnlyUntilTheStopOrTheCatchUpEnd) {
  struct Case {
    const char* start;
    const char* stop;  // "" : no stop
    const char* stopFired;
    clock::Time startAt, connectedAt;
    bool started;
  } cases[] = {
      {"09:00", "10:00", "", bj(9, 0), bj(9, 59, 40), true},
      {"09:00", "10:00", "", bj(9, 0), bj(10, 0), false},
      {"07:00", "", "", bj(7, 0), bj(13, 0), true},
      {"07:00", "", "", bj(7, 0), bj(13, 0, 20), false},
      {"07:00", "", "", bj(9, 0), bj(13, 0), true},
      {"07:00", "", "", bj(9, 0), bj(13, 0, 20), false},
      {"07:00", "03:00", "", bj(7, 0), bj(7, 1), false},
      {"07:00", "03:00", "2026-12-14", bj(7, 0), bj(13, 0), true},
      {"22:20", "02:00", "2026-12-14", bj(22, 20), bj(1, 59, 40, 15), true},
      {"22:20", "02:00", "2026-12-14", bj(22, 20), bj(2, 0, 0, 15), false},
      {"22:20", "22:20", "", bj(22, 20), bj(22, 20, 40), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}-{} {}", c.start, c.stop, clock::FormatDateTime(c.connectedAt)));
    (void)db_->Exec(ctx_, "DELETE FROM accounts");
    build();
    set("auto_bet_start_fired_day", "");
    add("on", "connected", "idle");
    auto late = add("late", "disconnected", "idle");
    set("auto_bet_start_on", "1");
    set("auto_bet_start_time", c.start);
    set("auto_bet_stop_on", *c.stop ? "1" : "0");
    set("auto_bet_stop_time", c.stop);
    set("auto_bet_stop_fired_day", c.stopFired);
    at(c.startAt);
    dailyTick();
    at(c.startAt.Add(20s));
    dailyTick();  // still not connected
    setConn(late, "connected");
    at(c.connectedAt);
    dailyTick();
    auto started = host_->Started();
    EXPECT_EQ(std::count(started.begin(), started.end(), late), c.started ? 1 : 0);
    EXPECT_EQ(host_->count("补开时间已过，1 个跳过的账号仍未连接，今天不再自动开启"), c.started ? 0 : 1);
  }
}

// The program starts again at 07:10, after a 07:00 start that passed accounts over: each is
// still started once it connects, except those whose betting the operator started, paused,
// ended or disconnected, or the take-profit/stop-loss check listed, before the restart or after.
TEST_F(ScheduleTest, DailyStartKeepsSkippedAccountsAcrossARestart) {
  add("on", "connected", "idle");
  std::map<std::string, std::int64_t> id;
  for (const char* name : {"late", "startPause", "ended", "risk", "after"}) {
    id[name] = add(name, "disconnected", "paused");
  }
  set("auto_bet_start_on", "1");
  set("auto_bet_start_time", "07:00");
  at(bj(7, 0));
  dailyTick();
  ASSERT_EQ(host_->count("未连接，跳过"), 5);
  at(bj(7, 0, 20));
  dailyTick();
  lists_->remove(id["startPause"]);
  lists_->remove(id["startPause"]);
  lists_->remove(id["ended"]);
  lists_->markRiskPaused(id["risk"]);

  build();
  at(bj(7, 10));
  dailyTick();
  EXPECT_EQ(host_->count("自动开启完成"), 0);  // the day is marked fired: no start for all
  lists_->remove(id["after"]);
  for (const auto& [name, i] : id) setConn(i, "connected");
  for (auto t = bj(7, 10, 20); !(bj(7, 30) < t); t = t.Add(20s)) {
    at(t);
    dailyTick();
  }
  EXPECT_EQ(host_->Started(), (std::vector<std::int64_t>{id["late"]}));
  EXPECT_EQ(host_->count("定时投注: 账号 late 已连接，自动开启投注"), 1);
  for (auto name : {"startPause", "ended", "risk", "after"}) EXPECT_EQ(betStatus(id[name]), "paused") << name;
  EXPECT_EQ(get("auto_bet_start_skipped"), "");
}

// Turning the daily start off forgets the accounts its start passed over, in memory and in the
// stored record: none is started once it connects, nor after a restart with the start on again.
TEST_F(ScheduleTest, TurningTheDailyStartOffForgetsItsSkippedAccounts) {
  add("on", "connected", "idle");
  auto late = add("late", "disconnected", "idle");
  set("auto_bet_start_on", "1");
  set("auto_bet_start_time", "07:00");
  at(bj(7, 0));
  dailyTick();
  ASSERT_EQ(host_->Started().size(), 1u);
  set("auto_bet_start_on", "0");
  setConn(late, "connected");
  at(bj(7, 0, 20));
  dailyTick();
  const auto started = host_->Started();
  EXPECT_EQ(std::count(started.begin(), started.end(), late), 0);

  build();
  set("auto_bet_start_on", "1");
  at(bj(7, 0, 40));
  dailyTick();
  EXPECT_TRUE(host_->Started().empty());
}

TEST_F(ScheduleTest, DailyStopOfManyAccountsIsOneBatchOffTheUIThread) {
  std::vector<std::int64_t> running;
  for (int i = 0; i < 40; ++i) {
    auto id = add("s" + std::to_string(i), "connected", i % 4 == 3 ? "idle" : "running");
    if (i % 4 != 3) running.push_back(id);
  }
  set("auto_bet_stop_on", "1");
  set("auto_bet_stop_time", "22:00");
  at(bj(22, 0));
  const int uiBefore = host_->uiRuns();
  dailyTick();
  host_->drain();
  // The rows are read on the UI thread once; the pauses run on the schedule's task as one batch.
  EXPECT_EQ(host_->uiRuns() - uiBefore, 1);
  EXPECT_EQ(host_->pauseBatches, 1);
  EXPECT_EQ(host_->pausedOnUI, 0);
  EXPECT_EQ(host_->pauses.size(), running.size());
  auto listed = lists_->loadScheduledPaused().IDs;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, running);
  EXPECT_EQ(host_->count("自动关闭完成（定时关闭 22:00），共停止 30 个账号"), 1);
}

TEST_F(ScheduleTest, DailyStartCatchUpWindow) {
  add("a", "connected", "idle");
  set("auto_bet_start_on", "1");
  set("auto_bet_start_time", "07:00");
  at(bj(13, 0, 1));
  dailyTick();
  EXPECT_TRUE(host_->started.empty());
  EXPECT_EQ(get("auto_bet_start_fired_day"), "2026-12-14");
  EXPECT_EQ(host_->count("开启时间 07:00 已过（现在 13:00，超过补开窗口），今天不再自动开启"), 1);

  // 22:20 start, opened at 00:30: the previous evening's start is not made up.
  set("auto_bet_start_time", "22:20");
  set("auto_bet_start_fired_day", "");
  at(bj(0, 30, 0, 15));
  dailyTick();
  EXPECT_TRUE(host_->started.empty());
  EXPECT_EQ(get("auto_bet_start_fired_day"), "");
}

TEST_F(ScheduleTest, DailyStopPausesListsAndFollowsTheStart) {
  auto a = add("a", "connected", "running");
  auto b = add("b", "connected", "idle");
  set("auto_bet_start_on", "1");
  set("auto_bet_start_time", "09:00");
  set("auto_bet_stop_on", "1");
  set("auto_bet_stop_time", "22:00");
  // At 22:00 the start is given up (naming the stop) and the stop waits a tick, because the
  // start fired neither today nor yesterday.
  at(bj(22, 0));
  dailyTick();
  EXPECT_EQ(host_->count("开启时间 09:00 已过（现在 22:00 已到关闭时间 22:00），今天不再自动开启"), 1);
  EXPECT_TRUE(host_->pauses.empty());
  at(bj(22, 0, 20));
  dailyTick();
  EXPECT_EQ(host_->pauses[a], "定时关闭 22:00");
  EXPECT_FALSE(host_->pauses.count(b));
  EXPECT_EQ(lists_->loadScheduledPaused().IDs, (std::vector<std::int64_t>{a}));
  EXPECT_EQ(get("auto_bet_stop_fired_day"), "2026-12-14");
  EXPECT_EQ(host_->count("自动关闭完成（定时关闭 22:00），共停止 1 个账号"), 1);
  at(bj(23, 0));
  (void)db_->Exec(ctx_, "UPDATE accounts SET bet_status = 'running' WHERE id = ?", {b});
  dailyTick();
  EXPECT_FALSE(host_->pauses.count(b));  // once a day

  // Start 22:20, stop 06:00: the morning stop fires because the start fired yesterday; not
  // when the start fired neither yesterday nor today.
  set("auto_bet_start_time", "22:20");
  set("auto_bet_stop_time", "06:00");
  set("auto_bet_start_fired_day", "2026-12-10");
  at(bj(6, 0, 0, 15));
  dailyTick();
  EXPECT_FALSE(host_->pauses.count(b));
  EXPECT_EQ(get("auto_bet_stop_fired_day"), "2026-12-14");
  set("auto_bet_start_fired_day", "2026-12-14");
  dailyTick();
  EXPECT_EQ(host_->pauses[b], "定时关闭 06:00");

  // The next day's start starts the listed account and the start takes it off the list.
  set("auto_bet_start_time", "07:00");
  set("auto_bet_stop_on", "0");
  at(bj(7, 0, 0, 15));
  (void)db_->Exec(ctx_, "UPDATE accounts SET bet_status = 'paused'");
  dailyTick();
  EXPECT_EQ(host_->started.size(), 2u);
  EXPECT_TRUE(lists_->loadScheduledPaused().IDs.empty());
}

TEST_F(ScheduleTest, MarketClosePausesAndOpenResumesWithBaselines) {
  auto a = add("a", "connected", "running", "500.5");
  auto b = add("b", "connected", "idle");
  auto risk = add("risk", "connected", "paused", "100");
  auto sched = add("sched", "connected", "paused");
  set("credit_schedule_on", "1");
  at(bj(5, 59, 40));
  creditTick();  // first tick only records the state
  EXPECT_EQ(get("credit_session_closed"), "0");
  EXPECT_EQ(host_->count("信用盘: 初始化市场状态 = 交易中（06:00 封盘）"), 1);

  at(bj(5, 50));
  lists_->markRiskPaused(risk);
  lists_->markScheduledPaused({sched});
  at(bj(6, 0));
  creditTick();
  EXPECT_EQ(betStatus(a), "paused");
  EXPECT_EQ(betStatus(b), "idle");
  EXPECT_EQ(host_->stopped, (std::vector<std::int64_t>{a}));
  EXPECT_EQ(loadIDList(ctx_, settings_.get(), "credit_closed_paused"), (std::vector<std::int64_t>{a}));
  EXPECT_EQ(get("credit_session_closed"), "1");
  EXPECT_EQ(host_->count("有 1 个账号因止盈/止损暂停"), 1);
  at(bj(6, 5));
  creditTick();
  EXPECT_EQ(host_->count("有 1 个账号因止盈/止损暂停"), 1);  // at most once in 10 minutes
  EXPECT_GE(host_->hints.load(), 2);

  at(bj(7, 0));
  creditTick();
  for (auto id : {a, risk, sched}) EXPECT_EQ(betStatus(id), "running") << id;
  EXPECT_EQ(host_->Runners(), (std::vector<std::int64_t>{a, risk, sched}));
  EXPECT_EQ(host_->baselines[a], (std::pair<Cents, Cents>{50050, 1234}));
  auto all = lists_->loadAll();
  EXPECT_TRUE(all.Closed.empty() && all.Risk.IDs.empty() && all.Scheduled.IDs.empty());
  EXPECT_EQ(get("credit_risk_paused"), "");
  EXPECT_EQ(get(std::string(betting::kPauseReasonPrefix) + std::to_string(a)), "");
}

// The market open resumes betting only on a live session. A listed account that is not
// connected (its session lapsed while the market was closed) is said once, stays listed and
// resumes at the first tick after it is connected again. A resumed account whose quota was
// never read gets no quota baseline: the first quota read is the baseline.
TEST_F(ScheduleTest, MarketOpenResumesOnlyConnectedAccountsAndSaysOnceForOneThatIsNot) {
  auto on = add("on", "connected", "running");
  auto off = add("off", "connected", "running", "300");
  set("credit_schedule_on", "1");
  at(bj(5, 59, 40));
  creditTick();
  at(bj(6, 0));
  creditTick();
  auto closed = loadIDList(ctx_, settings_.get(), "credit_closed_paused");
  ASSERT_EQ(std::set<std::int64_t>(closed.begin(), closed.end()), (std::set<std::int64_t>{on, off}));
  (void)db_->Exec(ctx_, "UPDATE accounts SET connection_status = 'disconnected' WHERE id = ?", {off});

  const std::string waiting = "信用盘: 账号=off(#" + std::to_string(off) + ") 未连接，暂不恢复投注";
  for (auto t : {bj(7, 0), bj(7, 0, 20), bj(7, 0, 40), bj(7, 1)}) {
    at(t);
    creditTick();
  }
  EXPECT_EQ(betStatus(on), "running");
  EXPECT_EQ(betStatus(off), "paused");
  EXPECT_EQ(host_->Runners(), (std::vector<std::int64_t>{on}));
  EXPECT_EQ(host_->baselines[on], (std::pair<Cents, Cents>{-1, 1234})) << "no quota read yet: no quota baseline";
  EXPECT_EQ(host_->count(waiting), 1);
  EXPECT_EQ(host_->count("开盘后恢复暂停账号"), 0) << "a waiting account is passed over quietly";
  EXPECT_EQ(lists_->loadAll().Closed, (std::vector<std::int64_t>{off}));

  (void)db_->Exec(ctx_, "UPDATE accounts SET connection_status = 'connected' WHERE id = ?", {off});
  at(bj(7, 1, 20));
  creditTick();
  EXPECT_EQ(betStatus(off), "running");
  EXPECT_EQ(host_->Runners(), (std::vector<std::int64_t>{on, off}));
  EXPECT_EQ(host_->baselines[off], (std::pair<Cents, Cents>{30000, 1234}));
  EXPECT_EQ(host_->count("已自动恢复投注（封盘暂停）id=" + std::to_string(off)), 1);
  EXPECT_TRUE(lists_->loadAll().Closed.empty());
  EXPECT_EQ(host_->count(waiting), 1);
}

TEST_F(ScheduleTest, RiskPauseAfterTheOpenWaitsForTheNextOpen) {
  auto r = add("r", "connected", "paused");
  set("credit_schedule_on", "1");
  set("credit_session_closed", "0");
  at(bj(10, 0));
  lists_->markRiskPaused(r);
  lists_->markRiskPaused(r);  // already listed: nothing changes
  EXPECT_EQ(lists_->loadRiskPaused().IDs, (std::vector<std::int64_t>{r}));
  for (auto t : {bj(10, 0, 20), bj(18, 59, 40)}) {
    at(t);
    creditTick();
  }
  EXPECT_EQ(betStatus(r), "paused");
  at(bj(19, 0));
  creditTick();
  at(bj(19, 30));
  creditTick();
  EXPECT_EQ(betStatus(r), "running");
  EXPECT_EQ(host_->count("已自动恢复投注 id="), 1);
}

TEST_F(ScheduleTest, CatchUpAfterTheProgramMissedTheOpen) {
  auto a = add("a", "connected", "paused");
  auto s = add("s", "connected", "paused");
  set("credit_schedule_on", "1");
  set("credit_session_closed", "1");  // last seen closed at 06:30
  saveIDList(ctx_, settings_.get(), "credit_closed_paused", {a});
  at(bj(6, 30));
  lists_->markScheduledPaused({s});
  at(bj(9, 15));  // the program starts again after the open
  creditTick();
  EXPECT_EQ(betStatus(a), "running");
  EXPECT_EQ(betStatus(s), "running");
  EXPECT_EQ(get("credit_session_closed"), "0");
}

TEST_F(ScheduleTest, OperatorActionsTakeAccountsOffTheListsAndTheOpenLeavesThem) {
  auto a = add("a", "connected", "running");
  auto b = add("b", "connected", "paused");
  set("credit_schedule_on", "1");
  set("credit_session_closed", "0");
  at(bj(18, 0));
  lists_->markRiskPaused(b);
  at(bj(19, 0));
  creditTick();
  EXPECT_EQ(loadIDList(ctx_, settings_.get(), "credit_closed_paused"), (std::vector<std::int64_t>{a}));
  // The operator pauses a by hand and starts then pauses b by hand during the close.
  lists_->remove(a);
  lists_->remove(b);
  at(bj(19, 30));
  creditTick();
  EXPECT_EQ(betStatus(a), "paused");
  EXPECT_EQ(betStatus(b), "paused");
  EXPECT_TRUE(host_->Runners().empty());
}

TEST_F(ScheduleTest, ResumesKeepFailuresAndRespectTheAutoOpenFlag) {
  auto a = add("a", "connected", "running");
  set("credit_schedule_on", "1");
  set("credit_auto_open_bet", "0");
  set("credit_session_closed", "0");
  at(bj(6, 0));
  creditTick();
  at(bj(7, 0));
  creditTick();
  EXPECT_EQ(betStatus(a), "paused");
  EXPECT_EQ(host_->count("未勾选「开盘后自动下注」，1 个账号保持暂停"), 1);
  EXPECT_EQ(loadIDList(ctx_, settings_.get(), "credit_closed_paused"), (std::vector<std::int64_t>{a}));

  // A deleted account leaves the lists silently; a failing write keeps the id for the next tick.
  set("credit_auto_open_bet", "1");
  saveIDList(ctx_, settings_.get(), "credit_closed_paused", {a, 999});
  (void)db_->Exec(ctx_,
                  "CREATE TRIGGER no_resume BEFORE UPDATE OF bet_status ON accounts WHEN NEW.bet_status = 'running' "
                  "BEGIN SELECT RAISE(ABORT, 'locked'); END");
  at(bj(7, 0, 20));
  creditTick();
  EXPECT_EQ(betStatus(a), "paused");
  EXPECT_EQ(loadIDList(ctx_, settings_.get(), "credit_closed_paused"), (std::vector<std::int64_t>{a}));
  EXPECT_EQ(host_->count("恢复账号失败 id="), 1);
  (void)db_->Exec(ctx_, "DROP TRIGGER no_resume");
  at(bj(7, 0, 40));
  creditTick();
  EXPECT_EQ(betStatus(a), "running");
  EXPECT_TRUE(loadIDList(ctx_, settings_.get(), "credit_closed_paused").empty());
}

TEST_F(ScheduleTest, LoopsRunOnTheVirtualClockAcrossTheEveningSession) {
  auto a = add("a", "connected", "running");
  set("credit_schedule_on", "1");
  set("credit_session_closed", "0");
  set("auto_bet_stop_on", "1");
  set("auto_bet_stop_time", "23:50");
  at(bj(18, 59, 30));
  s_->startCreditScheduleLoop();
  s_->startAutoBetScheduleLoop();
  s_->startCreditScheduleLoop();  // a second start does nothing
  auto waitFor = [&](auto pred) {
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(5ms);
    return pred();
  };
  // Ticks at 18:59:30, 18:59:50, 19:00:10 (close), ..., 19:30:10 (open); the daily stop at
  // 23:50 pauses the account and lists it for the next open.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(vt_.WaitForQuiet(2));
    vt_.Advance(20s);
  }
  ASSERT_TRUE(waitFor([&] { return betStatus(a) == "paused"; }));
  for (int i = 0; i < 90; ++i) {
    ASSERT_TRUE(vt_.WaitForQuiet(2));
    vt_.Advance(20s);
  }
  ASSERT_TRUE(waitFor([&] { return betStatus(a) == "running"; }));
  for (int i = 0; i < 53; ++i) {  // to 23:55:30
    ASSERT_TRUE(vt_.WaitForQuiet(2));
    vt_.Advance(5min);
  }
  ASSERT_TRUE(waitFor([&] { return host_->count("自动关闭完成（定时关闭 23:50），共停止 1 个账号") == 1; }));
  EXPECT_EQ(lists_->loadScheduledPaused().IDs, (std::vector<std::int64_t>{a}));
  // Past midnight the market is open, but the entry is newer than the last open (19:30): the
  // account waits for the 07:00 open of the next day.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(vt_.WaitForQuiet(2));
    vt_.Advance(5min);
  }
  ASSERT_TRUE(vt_.WaitForQuiet(2));
  EXPECT_EQ(betStatus(a), "paused");
  for (int i = 0; i < 73; ++i) {  // to 07:00:30
    ASSERT_TRUE(vt_.WaitForQuiet(2));
    vt_.Advance(5min);
  }
  ASSERT_TRUE(waitFor([&] { return betStatus(a) == "running"; }));
  EXPECT_TRUE(lists_->loadScheduledPaused().IDs.empty());
  s_->Shutdown();
}
