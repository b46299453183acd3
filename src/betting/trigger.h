#pragma once
// The trigger mode of automatic bets (when an issue's bet goes out) and the delay gate that
// the runner and the follow placers share.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "betting/runner_host.h"
#include "core/context.h"
#include "core/time_source.h"
#include "repo/app_setting.h"

namespace vo28::betting {

inline constexpr std::string_view kBetTriggerModeKey = "bet_trigger_mode";

// "realtime"/"real"/"realtime_bet"/"实时"/"实时注单" → Realtime; "delay"/"delayed"/"延迟"/
// "延迟投注" → Delay; anything else (blank included) → Window. Trimmed, case-insensitive.
TriggerMode parseBetTriggerMode(std::string_view text);
// The stored code: "window", "realtime", "delay".
std::string_view TriggerModeCode(TriggerMode m);
// The short label of the save log lines: "封盘前投注", "实时注单", "延迟投注".
std::string_view TriggerModeShortLabel(TriggerMode m);
// The stored mode; Window without a store or when the read fails.
TriggerMode betTriggerMode(const Context& ctx, repo::AppSettingRepository* settings);
// Combo index of a mode (0 window, 1 realtime, 2 delay) and back (anything else is window).
int TriggerModeComboIndex(TriggerMode m);
TriggerMode TriggerModeFromComboIndex(int index);
// Upserts the mode; the write error is returned.
Error saveBetTriggerMode(const Context& ctx, repo::AppSettingRepository& settings, TriggerMode m);
inline constexpr std::string_view kBetBeforeCloseSecKey = "bet_before_close_sec";
// The stored seconds before the close: trimmed; blank, not an integer or not above 0 gives 5;
// above 120 gives 120.
int parseBetBeforeCloseSec(std::string_view text);
// The seconds the bet runners use; 5 without a store or when the read fails.
int betBeforeCloseSecondsForAutoBet(const Context& ctx, repo::AppSettingRepository* settings);
// The delay of delay mode: `seconds` when the mode is Delay and seconds > 0, else zero.
std::chrono::seconds betTriggerDelaySeconds(TriggerMode mode, int seconds);

// The window-wide map of first sightings (kind|account|issue → time), shared by the runners
// and the follow placers. Entries older than 2 hours go when a new key is added.
class DelayGate {
 public:
  DelayGate(TimeSource& ts, std::function<void(std::string)> log) : ts_(ts), log_(std::move(log)) {}
  // True when the caller may place now: no delay, no account, or the first sighting of this
  // kind, account and issue lies at least `delay` back. A first sighting logs one line.
  bool Allow(std::string_view kind, std::int64_t id, std::string_view issue, std::chrono::nanoseconds delay,
             std::string_view label);
  // Removes every entry of the account (all kinds and issues).
  void ForgetAccount(std::int64_t id);
  std::size_t Size();

  static std::string Key(std::string_view kind, std::int64_t id, std::string_view issue);

 private:
  TimeSource& ts_;
  std::function<void(std::string)> log_;
  std::mutex mu_;
  std::map<std::string, SteadyTime> seen_;
};

}  // namespace vo28::betting
