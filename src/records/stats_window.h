#pragma once
// The statistics window: what the account bet statistics count runs from the latest daily
// cut (Beijing time of day, "stats_day_cut", default 07:00) or from a later reset point of
// one bet environment ("stats_reset_at_real" / "stats_reset_at_sim", UTC text). Window
// starts are UTC texts "YYYY-MM-DD HH:MM:SS", the form the database writes created_at in, so
// rows are selected with a plain text comparison on the time index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"

namespace vo28::repo {
class AppSettingRepository;
}

namespace vo28::records {

inline constexpr std::string_view kStatsDayCutKey = "stats_day_cut";
inline constexpr std::string_view kStatsResetRealKey = "stats_reset_at_real";
inline constexpr std::string_view kStatsResetSimKey = "stats_reset_at_sim";
inline constexpr std::string_view kDefaultDayCut = "07:00";

// "7:5" → "07:05", "7：30" → "07:30"; empty for anything that is not H:M within a day.
std::string normalizeHHMM(std::string_view text);
// Hour and minute of "H:M" (each part trimmed, no range check).
std::optional<std::pair<int, int>> parseHHMM(std::string_view text);

// UTC text "YYYY-MM-DD HH:MM:SS" of Unix seconds, and back (nothing when it does not read).
std::string utcText(std::int64_t unixSec);
std::optional<std::int64_t> parseUTCText(std::string_view text);

// The window start for the current instant: the latest cut at or before now (a fixed +8 h
// Beijing wall clock), or the reset point when it is strictly later.
std::string statsWindowStartAt(std::int64_t nowUnix, std::string_view dayCut, std::optional<std::int64_t> resetUnix);

class StatsWindow {
 public:
  explicit StatsWindow(repo::AppSettingRepository* settings) : settings_(settings) {}
  // The stored cut normalised, "07:00" when missing, unreadable or invalid.
  std::string statsDayCutHHMM(const Context& ctx);
  // The reset point of "sim" (exactly) or of any other environment (real); none when unset.
  std::optional<std::int64_t> statsResetAt(const Context& ctx, std::string_view env);
  std::string statsWindowStart(const Context& ctx, std::int64_t nowUnix, std::string_view env);

 private:
  repo::AppSettingRepository* settings_;
};

}  // namespace vo28::records
