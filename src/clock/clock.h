#pragma once
// The business clock: the lottery sites live in Beijing time whatever the machine's zone.
// Times are instants (UTC nanoseconds); the zero Time means "no time".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_source.h"

namespace vo28::clock {

struct Time {
  std::chrono::sys_time<std::chrono::nanoseconds> tp{};
  bool valid = false;

  bool IsZero() const { return !valid; }
  static Time FromSys(std::chrono::system_clock::time_point t) {
    return Time{std::chrono::time_point_cast<std::chrono::nanoseconds>(t), true};
  }
  // The instant `sec` seconds (plus `nsec`) after 1970; the zero Time when it cannot be held,
  // that is outside about 1678-2261 (64 bits of nanoseconds): such a date is no valid time.
  static Time FromUnix(std::int64_t sec, std::int64_t nsec = 0) {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(sec, std::int64_t{1'000'000'000}, &ns) || __builtin_add_overflow(ns, nsec, &ns)) {
      return Time{};
    }
    return Time{std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ns)), true};
  }
  std::int64_t Unix() const { return std::chrono::floor<std::chrono::seconds>(tp).time_since_epoch().count(); }
  std::int64_t UnixNano() const { return tp.time_since_epoch().count(); }
  Time Add(std::chrono::nanoseconds d) const { return valid ? Time{tp + d, true} : *this; }
  friend bool operator==(const Time& a, const Time& b) { return a.valid == b.valid && (!a.valid || a.tp == b.tp); }
  friend auto operator<(const Time& a, const Time& b) { return a.tp < b.tp; }
};

// A calendar reading of a Time in some zone.
struct Civil {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
  int weekday = 1;  // 0 = Sunday
  int offset_sec = 0;
};

// A time zone read from the system zone database (TZif), or a fixed offset.
class Zone {
 public:
  static Zone Fixed(std::string name, int offset_sec);
  // Reads the zone `name` from $ZONEINFO or the usual zoneinfo folders; none when absent.
  static std::optional<Zone> Load(const std::string& name, const std::vector<std::string>& dirs = {});

  const std::string& Name() const { return name_; }
  // Offset east of UTC in seconds at the instant `unix_sec`.
  int OffsetAt(std::int64_t unix_sec) const;
  // The abbreviation in force at `unix_sec` ("CST").
  std::string AbbrevAt(std::int64_t unix_sec) const;
  Civil ToCivil(const Time& t) const;
  // The instant of a wall-clock reading in this zone (the earlier one of a repeated hour).
  Time FromCivil(int year, int month, int day, int hour, int minute, int second, std::int64_t nanos = 0) const;

 private:
  struct Type {
    int offset = 0;
    std::string abbrev;
  };
  std::string name_;
  std::vector<std::int64_t> at_;
  std::vector<int> idx_;
  std::vector<Type> types_;
  int typeIndexAt(std::int64_t unix_sec) const;
};

// The business zone (Asia/Shanghai, else a fixed "CST" at UTC+8); the same object each call.
const Zone& Beijing();
// The current time (the business zone is how it is read and written).
Time Now();
// Where Now and the local-clock readers take the time from (the system clock by default).
void SetTimeSource(TimeSource* ts);
TimeSource& Source();

// "2026-12-02 03:55:00" in Beijing time; empty for the zero time.
std::string FormatDateTime(const Time& t);
// RFC 3339 (with or without fractions), else the stored form as Beijing time; zero otherwise.
Time ParseDBTime(std::string_view text);
// "2006-01-02" in Beijing time.
std::string FormatDate(const Time& t);
Civil InBeijing(const Time& t);

// The machine's local clock, for the log files and the start-up box.
Civil LocalCivil(const Time& t);
std::string LocalDateTime(const Time& t);  // "2026-12-02 03:55:00"
std::string LocalDate(const Time& t);      // "2026-12-02"
std::string LocalTimeOfDay(const Time& t); // "03:55:00"

}  // namespace vo28::clock
