#pragma once
// The two stored lists of paused accounts that the schedules resume at a market open: those
// paused by the take-profit/stop-loss check (`credit_risk_paused`) and those paused by the
// daily stop (`scheduled_paused`), and beside them the accounts the daily start passed over as
// not connected (`auto_bet_start_skipped`). Each is one JSON entry {"day","at","ids"}; an
// emptied list is stored as empty text. Every change of any list is made under one lock.
#include <cstdint>
#include <unordered_map>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/time_source.h"
#include "repo/app_setting.h"

namespace vo28::schedule {

inline constexpr std::string_view kRiskPausedKey = "credit_risk_paused";
inline constexpr std::string_view kScheduledPausedKey = "scheduled_paused";
// Accounts paused by the last market close and not yet resumed (a JSON array of ids).
inline constexpr std::string_view kClosedPausedKey = "credit_closed_paused";
// The accounts the last daily start passed over as not connected and not yet started: "day" is
// the Beijing date and "at" the Unix seconds of that start's start time, so a restart starts
// them once they connect, within the same retry window.
inline constexpr std::string_view kStartSkippedKey = "auto_bet_start_skipped";

struct PausedEntry {
  std::string Day;        // Beijing date of the latest addition
  std::int64_t At = 0;    // Unix seconds of the first addition since the list was emptied
  std::vector<std::int64_t> IDs;

  bool operator==(const PausedEntry&) const = default;
};

// The stored text of an entry; none when it is blank or does not parse.
std::optional<PausedEntry> parsePausedEntry(std::string_view text);
std::string encodePausedEntry(const PausedEntry& e);

class PausedLists {
 public:
  // Without a settings repository every call does nothing (and nothing is listed).
  PausedLists(repo::AppSettingRepository* settings, TimeSource& ts) : settings_(settings), ts_(ts) {}

  void markRiskPaused(std::int64_t id);
  void markScheduledPaused(const std::vector<std::int64_t>& ids);
  PausedEntry loadRiskPaused();
  PausedEntry loadScheduledPaused();
  // Whether the account is in either list.
  bool isListed(std::int64_t id);
  // Takes the account out of every list, the market close's and the daily start's skipped
  // included (the operator started, paused, ended or disconnected it by hand: no market open
  // and no later daily start restarts it).
  void remove(std::int64_t id);
  // The same for several accounts, as one change.
  void remove(const std::vector<std::int64_t>& ids);
  // How often the account was taken out of the lists (a start, pause, end or disconnect) or
  // listed by the take-profit/stop-loss check since the program started; in memory. A schedule
  // that finds it changed since an earlier reading knows that someone else has started,
  // paused or stopped the account's betting meanwhile. Each such change also takes the account
  // out of the daily start's skipped record, so one made before a restart is not lost.
  std::uint64_t changes(std::int64_t id);

  // The daily start's skipped record. `set` replaces it with the accounts of one start, each
  // given with its change count read before the account was; one whose count moved since is
  // left out. `set`, `drop` and `clear` write only when the record changes.
  void setStartSkipped(const PausedEntry& e, const std::vector<std::uint64_t>& changesRead);
  PausedEntry loadStartSkipped();
  void dropStartSkipped(const std::vector<std::int64_t>& ids);
  void clearStartSkipped();

  // The three lists as one change under the lock: the market-hours schedule replaces the
  // closed list and takes resumed accounts out, so an addition made meanwhile is never lost.
  struct All {
    PausedEntry Risk, Scheduled;
    std::vector<std::int64_t> Closed;
  };
  All loadAll();
  void update(const std::function<void(All&)>& change);

 private:
  PausedEntry load(std::string_view key);
  void store(std::string_view key, const PausedEntry& e);
  // The helpers below run under mu_.
  void add(std::string_view key, const std::vector<std::int64_t>& ids, bool writeWhenUnchanged);
  void noteChanged(const std::vector<std::int64_t>& ids);
  void dropSkipped(const std::vector<std::int64_t>& ids);
  void updateLocked(const std::function<void(All&)>& change);

  repo::AppSettingRepository* settings_;
  TimeSource& ts_;
  std::mutex mu_;
  std::unordered_map<std::int64_t, std::uint64_t> changes_;  // under mu_
};

}  // namespace vo28::schedule
