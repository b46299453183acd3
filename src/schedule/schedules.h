#pragma once
// The daily start/stop schedule and the market-hours schedule: two loops of 20 s on the
// engine's clock, Beijing time. The daily schedule starts every connected account at its
// start time and pauses the betting ones at its stop time (once per Beijing day each, with a
// catch-up window for a missed start; an account the start passed over as not connected is
// started once it connects, until the stop or the end of that window, unless its betting was
// started, paused or stopped by someone else meanwhile, and a restart within that window keeps
// it from the stored record); the market-hours schedule pauses the betting accounts at each
// market close and resumes them, and the accounts paused by the take-profit/stop-loss check or
// by the daily stop, at the next open, with fresh start baselines.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "core/context.h"
#include "core/time_source.h"
#include "db/db.h"
#include "repo/account.h"
#include "repo/app_setting.h"
#include "schedule/host.h"
#include "schedule/paused_lists.h"

namespace vo28::schedule {

// --- pure rules ---

// "%02d:%02d" of a trimmed "H:M" (a full-width colon accepted, an optional sign on each
// number), hour 0-23 and minute 0-59; "" for anything else.
std::string normalizeHHMM(std::string_view text);
// The trimmed text as two whole numbers split at ":", without range checks.
std::optional<std::pair<int, int>> parseHHMM(std::string_view text);
// True when the Beijing time of day of t, as "HH:MM", is at or after the trimmed hhmm (text order).
bool timeReached(const clock::Time& t, std::string_view hhmm);
// Whether a start not yet handled today may still fire: before today's stop when the stop is
// active and later than the start, else up to 6 hours (inclusive) after the start.
bool autoStartCatchUpAllowed(const clock::Time& t, std::string_view start, std::string_view stop, bool stopActive);
// Whether an account that the start due at S passed over (not connected) may still be started
// at t: up to 6 hours (inclusive) after S and, when the stop is active, before the first stop
// at or after S.
bool autoStartRetryAllowed(const clock::Time& t, const clock::Time& S, std::string_view stop, bool stopActive);

struct CreditSession {
  bool Closed = false;
  clock::Time Next;  // the next change of state
  std::string Label;
};
// The market session of the Beijing day of t: closed 06:00-07:00 and 19:00-19:30.
CreditSession creditSessionAt(const clock::Time& t);
// The most recent market open at or before t (07:00 or 19:30 Beijing).
clock::Time lastCreditOpenAt(const clock::Time& t);
// "%02d:%02d:%02d" of the whole seconds (negative counts as 0; hours not capped).
std::string formatCountdown(std::chrono::nanoseconds d);

// Counts of one start for all accounts.
struct StartCounts {
  int Started = 0, NotConnected = 0, AlreadyRunning = 0, TotalRows = 0;
};

struct Deps {
  db::DB* DB = nullptr;
  repo::AccountRepository* Accounts = nullptr;
  repo::AppSettingRepository* Settings = nullptr;
  PausedLists* Lists = nullptr;
  Host* UI = nullptr;
  TimeSource* Time = nullptr;
};

class Schedules {
 public:
  explicit Schedules(Deps d);
  ~Schedules();
  Schedules(const Schedules&) = delete;
  Schedules& operator=(const Schedules&) = delete;

  // --- daily start/stop ---
  void startAutoBetScheduleLoop();
  void stopAutoBetScheduleLoop();
  void autoBetScheduleTick(const Context& ctx);
  // On the loop's task: the table's rows are copied on the UI thread, the accounts are read
  // here, and the connected ones start as one batch. The accounts passed over as not
  // connected are remembered for `autoStartSkipped`, in memory and in the stored record.
  std::optional<StartCounts> autoStartAllBetting(const Context& ctx);
  // On the loop's task, at the ticks without a start for all accounts: each account that the
  // last start passed over and that is connected now starts once, while the retry window of
  // that start lasts; one that is running, or whose betting someone else started, paused or
  // stopped meanwhile, is left alone for the rest of that day. Every account it leaves alone or
  // starts also leaves the stored record.
  void autoStartSkipped(const Context& ctx, const clock::Time& t, std::string_view stop, bool stopActive);
  // The daily loop's task: the rows are read on the UI thread, the running ones paused here.
  void autoStopAllBetting(const Context& ctx, std::string_view stopTime);

  // --- market hours ---
  void startCreditScheduleLoop();
  void stopCreditScheduleLoop();
  void creditScheduleTick(const Context& ctx);
  void creditPauseAll(const Context& ctx, const std::string& label);
  void creditResumeAll(const Context& ctx, const std::string& label);
  void resumeRiskPausedAfterOpen(const Context& ctx);

  // Both loops; the window's shutdown.
  void Shutdown();

  clock::Time Now() const;
  TimeSource& Time() const { return *d_.Time; }

 private:
  struct Loop {
    std::mutex mu;
    CancelFunc cancel;
    std::jthread thread;
  };
  void startLoop(Loop& l, void (Schedules::*tick)(const Context&));
  void stopLoop(Loop& l);
  enum class Reason { Closed, Risk, Scheduled };
  enum class ResumeResult { Done, Gone, Failed, NotConnected };
  ResumeResult resumeOne(const Context& ctx, std::int64_t id, std::string* username, std::string* err);
  bool autoOpenBet(const Context& ctx);

  Deps d_;
  Context bg_;
  Loop daily_, credit_;
  int autoSchedRetryLog_ = 0;                 // the daily loop task alone
  // The accounts that the last start for all accounts passed over as not connected, with the
  // paused lists' change count read before the account was (the daily loop task alone). Each
  // change is mirrored in the paused lists' skipped record, which the first tick with the daily
  // start on reads back: a restart does not start the day again once it is marked fired. The
  // change counts do not outlive a restart, but every change that moves one also takes the
  // account out of the record.
  struct Skipped {
    std::int64_t ID = 0;
    std::string Username;
    std::uint64_t Changes = 0;
  };
  std::vector<Skipped> skipped_;
  clock::Time skippedDue_;         // the start instant of the start that passed them over
  bool skippedRestored_ = false;   // the record was read back (or replaced by a start)
  void restoreSkipped(const Context& ctx, const clock::Time& t, bool startOn, std::string_view stop, bool stopActive);
  void storeSkipped();
  void forgetSkipped();
  void giveUpSkipped();
  std::optional<SteadyTime> riskNoticeAt_;    // the market loop task alone
  // Listed accounts whose resume waits for a connect, each said once until it resumes or
  // leaves the lists (the market loop task alone).
  std::set<std::int64_t> waitingConnect_;
  void noteNotConnected(std::int64_t id, const std::string& username);
  void forgetUnlisted(const PausedLists::All& all);
  // Closures posted to the UI thread run only while the engine lives (both live there).
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vo28::schedule
