/*
 * Turns the stored bet trigger mode and before-close seconds into typed values and maps each mode
 * to its stored code, label and combo index. Any missing store, failed read or unknown value falls
 * back to Window mode and 5 seconds. DelayGate records, under one mutex, when each
 * kind|account|issue key was first seen. Allow refuses that first sighting and accepts later calls
 * once the delay has passed, so a caller keeps asking until it gets true. ForgetAccount drops
 * every key of one account.
 */
#include "betting/trigger.h"

#include <fmt/format.h>

#include <charconv>

#include "core/format.h"
#include "model/issue.h"

namespace vo28::betting {

TriggerMode parseBetTriggerMode(std::string_view text) {
  auto t = ToLowerASCII(TrimSpace(text));
  // Matching runs on the trimmed, ASCII-lowercased text, so "  RealTime " reads as Realtime; the
  // Chinese words are compared as they are.
  if (t == "realtime" || t == "real" || t == "realtime_bet" || t == "实时" || t == "实时注单") {
    return TriggerMode::Realtime;
  }
  if (t == "delay" || t == "delayed" || t == "延迟" || t == "延迟投注") return TriggerMode::Delay;
  // Any other text, blank included, gives Window, so a bad stored value never becomes an error.
  return TriggerMode::Window;
}

std::string_view TriggerModeCode(TriggerMode m) {
  switch (m) {
    case TriggerMode::Realtime: return "realtime";
    case TriggerMode::Delay: return "delay";
    // The default branch covers Window and any value outside the three named modes.
    default: return "window";
  }
}

std::string_view TriggerModeShortLabel(TriggerMode m) {
  switch (m) {
    case TriggerMode::Realtime: return "实时注单";
    case TriggerMode::Delay: return "延迟投注";
    default: return "封盘前投注";
  }
}

TriggerMode betTriggerMode(const Context& ctx, repo::AppSettingRepository* settings) {
  if (!settings) return TriggerMode::Window;
  auto v = settings->Get(ctx, kBetTriggerModeKey);
  // A successful read still goes through the parser, so a blank stored value also gives Window.
  if (!v.ok()) return TriggerMode::Window;
  return parseBetTriggerMode(v.value);
}

int TriggerModeComboIndex(TriggerMode m) {
  switch (m) {
    case TriggerMode::Realtime: return 1;
    case TriggerMode::Delay: return 2;
    default: return 0;
  }
}

// This is the inverse of TriggerModeComboIndex: 0 and any out-of-range index give Window.
TriggerMode TriggerModeFromComboIndex(int index) {
  if (index == 1) return TriggerMode::Realtime;
  if (index == 2) return TriggerMode::Delay;
  return TriggerMode::Window;
}

Error saveBetTriggerMode(const Context& ctx, repo::AppSettingRepository& settings, TriggerMode m) {
  return settings.Set(ctx, kBetTriggerModeKey, TriggerModeCode(m));
}

int parseBetBeforeCloseSec(std::string_view text) {
  auto t = TrimSpace(text);
  if (t.empty()) return 5;
  std::int64_t v = 0;
  // from_chars reads an optional '-' but no '+', so "+30" stops at the sign and gives 5.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // An all-digit value too large for 64 bits, such as "99999999999999999999", is clamped to 120;
  // an out-of-range negative value falls through to 5.
  if (ec == std::errc::result_out_of_range && p == t.data() + t.size() && t.front() != '-') return 120;
  // Trailing text ("12s" stops at 's'), "0" and "-3" all give 5.
  if (ec != std::errc() || p != t.data() + t.size() || v <= 0) return 5;
  // For example, "300" gives 120 and "30" gives 30.
  return v > 120 ? 120 : static_cast<int>(v);
}

int betBeforeCloseSecondsForAutoBet(const Context& ctx, repo::AppSettingRepository* settings) {
  if (!settings) return 5;
  auto v = settings->Get(ctx, kBetBeforeCloseSecKey);
  if (!v.ok()) return 5;
  return parseBetBeforeCloseSec(v.value);
}

std::chrono::seconds betTriggerDelaySeconds(TriggerMode mode, int seconds) {
  // A zero result means no delay, and Allow then passes at once.
  if (mode != TriggerMode::Delay || seconds <= 0) return std::chrono::seconds(0);
  return std::chrono::seconds(seconds);
}

std::string DelayGate::Key(std::string_view kind, std::int64_t id, std::string_view issue) {
  // For example, kind " Follow " with id 42 gives "follow|42|" followed by the normalized issue;
  // the bars around the id are what ForgetAccount searches for.
  return ToLowerASCII(TrimSpace(kind)) + "|" + std::to_string(id) + "|" + model::normalizeIssue(issue);
}

bool DelayGate::Allow(std::string_view kind, std::int64_t id, std::string_view issue, std::chrono::nanoseconds delay,
                      std::string_view label) {
  // With no delay or no account, the call passes without storing anything.
  if (delay.count() <= 0 || id <= 0) return true;
  auto key = Key(kind, id, issue);
  auto now = ts_.SteadyNow();
  {
    std::lock_guard lk(mu_);
    auto it = seen_.find(key);
    // A known key stays in the map, so once the delay has passed every later call returns true and
    // never logs again. With a 10 s delay and the first sighting at t=0, a call at 4 s gets false
    // and one at 10 s gets true.
    if (it != seen_.end()) return now - it->second >= delay;
    // Only the addition of a new key sweeps the map, removing every entry first seen over 2 hours
    // ago.
    for (auto i = seen_.begin(); i != seen_.end();) {
      if (now - i->second > std::chrono::hours(2)) {
        i = seen_.erase(i);
      } else {
        ++i;
      }
    }
    seen_[key] = now;
  }
  // The log callback runs after the lock is released, so it never runs while mu_ is held.
  if (log_) log_(fmt::format("自动投注: {}首次检测到注单，{} 后下单", label, FormatDuration(delay)));
  return false;
}

void DelayGate::ForgetAccount(std::int64_t id) {
  // For id 42 this is "|42|", the middle part of every key Key builds for that account.
  auto needle = "|" + std::to_string(id) + "|";
  std::lock_guard lk(mu_);
  for (auto i = seen_.begin(); i != seen_.end();) {
    if (i->first.find(needle) != std::string::npos) {
      i = seen_.erase(i);
    } else {
      ++i;
    }
  }
}

std::size_t DelayGate::Size() {
  std::lock_guard lk(mu_);
  return seen_.size();
}

}  // namespace vo28::betting
