/*
 * Supplies the fixture the records tests build on. RecordsTest creates the account, setting and
 * draw repositories over the base fixture's database in SetUp, so its helpers work only after
 * SetUp has run. The helpers write rows straight into the accounts, draw, order and
 * simulated-record tables, so each test chooses the issues, outcomes and insert times.
 * FakeReportsHost stands in for both host interfaces the engines call back into. It keeps every
 * log line, published table, question, started or stopped runner and sync in public fields that
 * the tests then read.
 */
#pragma once
// A migrated database with the repositories, a fake host of the records engines and helpers
// that store accounts, draws, orders and simulated records with chosen insert times.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/host.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "repo/lottery_draw.h"
#include "repo/repo_testing.h"

namespace vo28::records::testing {

class FakeReportsHost : public ReportsHost, public Host {
 public:
  void logf(std::string_view line) override {
    std::lock_guard lk(mu);
    logs.emplace_back(line);
  }
  void requestCurrentIssueRefresh() override {}
  // Counts the task, then runs it at once on the calling thread unless threaded is set. In that
  // case it starts a thread that is kept for JoinAll. It reports the task as accepted on every
  // call.
  bool runBackground(std::function<void(const Context&)> fn) override {
    ++tasks;
    if (threaded) {
      std::lock_guard lk(mu);
      threads.emplace_back([fn = std::move(fn)] { fn(Context::Background()); });
    } else {
      fn(Context::Background());
    }
    return true;
  }
  // Returns the current contents of accounts on each call, counted in copies, so a test changes
  // what the next pass sees by editing accounts directly.
  std::optional<std::vector<StatsAccount>> copyAccountRows(const Context&) override {
    ++copies;
    return accounts;
  }
  void publishStatsRows(std::vector<AccountBetStatsRow> rows) override {
    std::lock_guard lk(mu);
    published.push_back(std::move(rows));
  }
  void syncSimToRealControls() override { ++controlSyncs; }
  bool windowExists() override { return window; }
  // Stores the question as title|text and runs onAsk while mu is held, so onAsk must not call
  // anything that locks mu. With no window the answer is empty; otherwise answerYes decides it.
  std::optional<bool> askYesNo(const Context&, const std::string& title, const std::string& text) override {
    std::lock_guard lk(mu);
    questions.push_back(title + "|" + text);
    if (onAsk) onAsk();
    if (!window) return std::nullopt;
    return answerYes;
  }
  void infoBox(const std::string& title, const std::string& text) override {
    std::lock_guard lk(mu);
    infos.push_back(title + "|" + text);
  }
  void stopBetRunner(std::int64_t id) override {
    stopped.push_back(id);
    if (onStop) onStop();
  }
  // Records the account id and returns a default-constructed Error; the switch test reads started
  // to see which accounts were started.
  Error startBetting(const model::Account& a) override {
    started.push_back(a.ID);
    return {};
  }
  void requestReloadAccounts() override { ++reloads; }
  void syncLatestDraws(const Context&, const api::Client&, std::string_view, std::string_view, const model::Account&,
                       const api::RequestOptions&) override {
    ++latestSyncs;
  }
  void simRecordsSynced(std::int64_t id) override { synced.push_back(id); }

  // Matches substrings, so a line prefix matches every longer line that contains it.
  bool LogHas(const std::string& part) {
    std::lock_guard lk(mu);
    for (const auto& l : logs) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Counts matching lines, not occurrences, so a part that appears twice in one line counts once.
  int LogCount(const std::string& part) {
    std::lock_guard lk(mu);
    int n = 0;
    for (const auto& l : logs) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // Swaps the threads out under the lock and joins them outside it, so a task that logs while
  // finishing can still take mu. The destructor calls this so no task thread outlives the fake.
  void JoinAll() {
    std::vector<std::thread> t;
    {
      std::lock_guard lk(mu);
      t.swap(threads);
    }
    for (auto& th : t) th.join();
  }
  ~FakeReportsHost() override { JoinAll(); }

  std::mutex mu;
  std::vector<std::string> logs, questions, infos;
  std::vector<std::vector<AccountBetStatsRow>> published;
  std::vector<StatsAccount> accounts;
  std::vector<std::int64_t> stopped, started, synced;
  std::vector<std::thread> threads;
  // Atomic, so background tasks can bump them without taking mu.
  std::atomic<int> tasks{0}, copies{0}, controlSyncs{0}, reloads{0}, latestSyncs{0};
  bool window = true, answerYes = true, threaded = false;
  // Run while the question is open and when a runner is stopped (the operator acting then).
  std::function<void()> onAsk, onStop;
};

class RecordsTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    accounts_ = std::make_unique<repo::AccountRepository>(*db_);
    settings_ = std::make_unique<repo::AppSettingRepository>(*db_);
    draws_ = std::make_unique<repo::LotteryDrawRepository>(*db_);
  }
  // Inserts through the repository, then sets bet_status and, when given, token with plain UPDATE
  // statements. The values are spliced into the SQL text, so they must contain no single quote.
  std::int64_t addAccount(const std::string& env = "real", const std::string& status = "idle",
                          const std::string& url = "http://127.0.0.1:1", const std::string& token = "",
                          const std::string& lt = "JND282", const std::string& user = "member01") {
    model::Account a;
    a.Username = user;
    a.Password = "secret";
    a.URL = url;
    a.LotteryType = lt;
    a.Pan = "A";
    a.BetEnv = env;
    a.BetMode = "random_bet";
    auto id = accounts_->Insert(ctx_, a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    exec("UPDATE accounts SET bet_status = '" + status + "' WHERE id = " + std::to_string(id.value));
    if (!token.empty()) exec("UPDATE accounts SET token = '" + token + "' WHERE id = " + std::to_string(id.value));
    return id.value;
  }
  // Stores one draw for date, with a draw time of noon that day; the ASSERT ends only this helper,
  // not the calling test.
  void draw(std::int64_t acc, const std::string& issue, const std::string& result, const std::string& lt = "JND282",
            const std::string& date = "2026-12-13") {
    auto r = draws_->UpsertMany(ctx_, acc, lt, date, {{issue, date + " 12:00:00", result, "", 1}});
    ASSERT_TRUE(r.ok()) << r.err.message();
  }
  // The created_at text is stored as given, so a test can place an order on either side of the day
  // cut or a reset; env goes into bet_env.
  void order(std::int64_t acc, const std::string& issue, const std::string& code, const std::string& amount,
             const std::string& odds, const std::string& at, const std::string& env = "real",
             const std::string& lt = "JND282", const std::string& follow = "", const std::string& users = "") {
    exec(
        "INSERT INTO ai_auto_bet_orders (account_id, lottery_type, issue, key_code, amount, odds, bet_env, created_at, "
        "follow_mode, source_user) VALUES (" +
        std::to_string(acc) + ", '" + lt + "', '" + issue + "', '" + code + "', '" + amount + "', '" + odds + "', '" +
        env + "', '" + at + "', '" + follow + "', '" + users + "')");
  }
  // The hit and profit values are stored as given; the tests model an unsettled record with an
  // empty hit and a profit of 0.
  void simRecord(std::int64_t acc, const std::string& issue, const std::string& code, const std::string& amount,
                 const std::string& hit, const std::string& profit, const std::string& at,
                 const std::string& lt = "JND282", const std::string& label = "随机投注", const std::string& odds = "2",
                 const std::string& follow = "", const std::string& users = "") {
    exec(
        "INSERT INTO sim_bet_records (account_id, username, lottery_type, issue, bet_mode, key_code, odds, amount, "
        "hit_status, profit, created_at, follow_mode, source_user) VALUES (" +
        std::to_string(acc) + ", 'member01', '" + lt + "', '" + issue + "', '" + label + "', '" + code + "', '" + odds +
        "', '" + amount + "', '" + hit + "', '" + profit + "', '" + at + "', '" + follow + "', '" + users + "')");
  }
  // The value returned by Set must be false for the helper to pass.
  void setting(const std::string& k, const std::string& v) { ASSERT_FALSE(settings_->Set(ctx_, k, v)); }
  std::string settingOf(const std::string& k) { return settings_->Get(ctx_, k).value; }

  VirtualTime clock_;  // the engines' clock (the database keeps its own)
  FakeReportsHost host_;
  std::unique_ptr<repo::AccountRepository> accounts_;
  std::unique_ptr<repo::AppSettingRepository> settings_;
  std::unique_ptr<repo::LotteryDrawRepository> draws_;
};

}  // namespace vo28::records::testing
