/*
 * Tests of the clock module. Instants are built from UTC civil fields through a fixed zero-offset
 * zone, then rendered, parsed and split into fields in the Beijing zone at UTC+8. ParseDBTime
 * accepts the stored local form and offset-bearing T texts. FromUnix is held to what a 64-bit
 * nanosecond count can carry. The last test points Now at a virtual clock it advances, then clears
 * the source with null.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"

using namespace vo28::clock;

namespace {

// Builds an instant from UTC fields; a result outside the held range comes back as the zero Time,
// as the year-26 check further down shows.
Time utc(int y, int mo, int d, int h, int mi, int s) { return Zone::Fixed("UTC", 0).FromCivil(y, mo, d, h, mi, s); }

TEST(Clock, BeijingIsShanghaiOrFixedCST) {
  const Zone& z = Beijing();
  // Beijing hands back the same Zone object on every call, so comparing addresses is enough.
  EXPECT_EQ(&z, &Beijing());
  EXPECT_TRUE(z.Name() == "Asia/Shanghai" || z.Name() == "CST");
  // Whichever zone was picked, the offset is +8 hours: 19:30 UTC reads as 03:30 on the next day.
  EXPECT_EQ(z.OffsetAt(utc(2026, 12, 1, 19, 30, 0).Unix()), 8 * 3600);
  // Without the zone database the fixed zone stands in.
  EXPECT_FALSE(Zone::Load("Asia/Shanghai", {"/nonexistent"}).has_value());
}

TEST(Clock, FormatDateTime) {
  // The zero Time formats as an empty string rather than as some early date.
  EXPECT_EQ(FormatDateTime(Time{}), "");
  EXPECT_EQ(FormatDateTime(utc(2026, 12, 1, 19, 30, 0)), "2026-12-02 03:30:00");
  // 15:59:59 UTC is 23:59:59 in Beijing, one second before the date turns; 16:00:00 UTC is already
  // the next day.
  EXPECT_EQ(FormatDate(utc(2026, 12, 1, 15, 59, 59)), "2026-12-01");
  EXPECT_EQ(FormatDate(utc(2026, 12, 1, 16, 0, 0)), "2026-12-02");
}

TEST(Clock, ParseDBTime) {
  struct Case {
    const char* text;
    bool valid;
    Time want;
  };
  for (const auto& c : {
           // Every valid row names one instant: the bare stored text is read as Beijing time,
           // while T texts carry Z or their own offset. Refused rows cover a leading space, a date
           // alone, a month or day that cannot exist, Z on the stored form, and years outside the
           // held range.
           Case{"2026-12-02 03:55:00", true, utc(2026, 12, 1, 19, 55, 0)},
           Case{"2026-12-02T03:55:00+08:00", true, utc(2026, 12, 1, 19, 55, 0)},
           Case{"2026-12-01T19:55:00Z", true, utc(2026, 12, 1, 19, 55, 0)},
           Case{"2026-12-01T14:55:00-05:00", true, utc(2026, 12, 1, 19, 55, 0)},
           Case{"2026-12-01T19:55:00.250Z", true, utc(2026, 12, 1, 19, 55, 0).Add(std::chrono::milliseconds(250))},
           Case{" 2026-12-02 03:55:00", false, {}},
           Case{"2026-12-02", false, {}},
           Case{"", false, {}},
           Case{"2026-13-02 03:55:00", false, {}},
           Case{"2026-02-30 03:55:00", false, {}},
           Case{"2026-12-02 03:55:00Z", false, {}},
           Case{"9999-12-31 23:59:59", false, {}},
           Case{"0001-01-01T00:00:00Z", false, {}},
       }) {
    Time got = ParseDBTime(c.text);
    EXPECT_EQ(got.valid, c.valid) << c.text;
    if (c.valid) EXPECT_EQ(got, c.want) << c.text;
  }
  // Round trip of the stored form.
  Time t = utc(2027, 1, 1, 0, 0, 1);
  // The stored form keeps whole seconds of Beijing local time, so a whole-second instant survives
  // format then parse unchanged.
  EXPECT_EQ(ParseDBTime(FormatDateTime(t)), t);
}

// A Time counts nanoseconds in 64 bits: seconds it cannot hold give the zero Time instead
// of a wrapped instant.
TEST(Clock, FromUnixOutsideTheHeldRangeIsNoTime) {
  struct Case {
    std::int64_t sec, nsec;
    bool held;
  };
  const Case cases[] = {
      {0, 0, true},
      {9'223'372'036, 854'775'807, true},   // 2262-04-11 23:47:16 UTC, the last one held
      {9'223'372'036, 854'775'808, false},
      {-9'223'372'036, -854'775'808, true},
      {-9'223'372'037, 0, false},
      {-62'798'400'000, 0, false},  // 0026-01-01
      {253'402'300'799, 0, false},  // 9999-12-31 23:59:59
      {INT64_MAX, 0, false},
      {INT64_MIN, 0, false},
  };
  for (const auto& c : cases) {
    const Time t = Time::FromUnix(c.sec, c.nsec);
    EXPECT_EQ(!t.IsZero(), c.held) << c.sec << " " << c.nsec;
    // Held values give back exactly sec * 1e9 + nsec, with no normalising loss.
    if (c.held) EXPECT_EQ(t.UnixNano(), c.sec * 1'000'000'000 + c.nsec);
  }
  EXPECT_TRUE(utc(26, 1, 1, 8, 0, 0).IsZero());
  EXPECT_EQ(utc(2026, 1, 1, 8, 0, 0).Unix(), 1'767'254'400);
}

TEST(Clock, InBeijingGivesWeekdayAndFields) {
  Civil c = InBeijing(utc(2026, 12, 1, 19, 30, 5));
  EXPECT_EQ(c.year, 2026);
  EXPECT_EQ(c.month, 12);
  EXPECT_EQ(c.day, 2);
  EXPECT_EQ(c.hour, 3);
  EXPECT_EQ(c.second, 5);
  // The weekday follows the Beijing date, not the UTC one.
  EXPECT_EQ(c.weekday, 3);  // Wednesday
}

TEST(Clock, NowFollowsTheInjectedSource) {
  vo28::VirtualTime vt(std::chrono::system_clock::time_point(std::chrono::seconds(1764617400)));  // 2025-12-01 19:30 UTC
  SetTimeSource(&vt);
  EXPECT_EQ(FormatDateTime(Now()), "2025-12-02 03:30:00");
  vt.Advance(std::chrono::minutes(30));
  EXPECT_EQ(FormatDateTime(Now()), "2025-12-02 04:00:00");
  // Clears the injected source so later tests do not read this virtual clock.
  SetTimeSource(nullptr);
}

}  // namespace
