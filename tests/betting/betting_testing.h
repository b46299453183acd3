/*
 * Gives bet-step tests a Host that records each call instead of acting on it, and a fixture that
 * builds BetSteps over the RepoTest database with real account and setting repositories. Tests add
 * accounts with addAccount, drive steps_, then read what the host saw.
 */
#pragma once
// A fake host and a migrated database for the bet-step tests.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "betting/host.h"
#include "betting/steps.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "repo/repo_testing.h"

namespace vo28::betting::testing {

class FakeHost : public Host {
 public:
  void logf(std::string_view line) override {
    std::lock_guard lk(mu);
    logs.emplace_back(line);
  }
  void syncCurrentIssueOrdersOnce() override { ++orderSyncs; }
  void refreshAccountBetStats() override { ++statRefreshes; }
  void scheduleFollowReportRefresh() override { ++followRefreshes; }
  void markAccountSessionInvalid(const model::Account& a, std::string_view reason) override {
    std::lock_guard lk(mu);
    sessionLost.push_back(std::to_string(a.ID) + " " + std::string(reason));
  }

  // logs and sessionLost are guarded by mu and handed out as copies, so LogHas scans without
  // holding the lock; the counters are atomics and need no lock.
  std::vector<std::string> Logs() {
    std::lock_guard lk(mu);
    return logs;
  }
  std::vector<std::string> SessionLost() {
    std::lock_guard lk(mu);
    return sessionLost;
  }
  bool LogHas(std::string_view part) {
    for (const auto& l : Logs()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<std::string> sessionLost;
  std::atomic<int> orderSyncs{0}, statRefreshes{0}, followRefreshes{0};
};

class StepsTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    accounts_ = std::make_unique<repo::AccountRepository>(*db_);
    settings_ = std::make_unique<repo::AppSettingRepository>(*db_);
    // The repositories and BetSteps use the database made by RepoTest::SetUp, so that runs first;
    // steps_ is reset before RepoTest::TearDown, and host_ and clock_ are declared before steps_
    // so they outlive it.
    steps_ = std::make_unique<BetSteps>(db_.get(), accounts_.get(), settings_.get(), host_, clock_);
  }
  void TearDown() override {
    steps_.reset();
    RepoTest::TearDown();
  }
  std::int64_t addAccount(const std::string& url, const std::string& pan = "A", const std::string& token = "",
                          const std::string& env = "real") {
    model::Account a;
    a.Username = "member01";
    a.Password = "secret";
    a.URL = url;
    a.LotteryType = "JND282";
    a.Pan = pan;
    a.BetEnv = env;
    auto id = accounts_->Insert(ctx_, a);
    EXPECT_TRUE(id.ok()) << id.err.message();
    // An empty token skips the UPDATE and leaves whatever Insert stored; otherwise the token is
    // written straight into the account's row after the insert.
    if (!token.empty()) exec("UPDATE accounts SET token = '" + token + "' WHERE id = " + std::to_string(id.value));
    return id.value;
  }

  FakeHost host_;
  VirtualTime clock_;
  std::unique_ptr<repo::AccountRepository> accounts_;
  std::unique_ptr<repo::AppSettingRepository> settings_;
  std::unique_ptr<BetSteps> steps_;
};

}  // namespace vo28::betting::testing
