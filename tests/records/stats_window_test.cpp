// The statistics window, the day cut and the report date ranges.
#include "records/stats_window.h"

#include <gtest/gtest.h>

#include "records/report_queries.h"
#include "records_testing.h"

namespace vo28::records {
namespace {

std::int64_t utc(const char* text) { return parseUTCText(text).value(); }

TEST(StatsWindowRules, DayCutNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"7:5", "07:05"}, {" 07:00 ", "07:00"}, {"7：30", "07:30"},  {"23:59", "23:59"}, {"0:0", "00:00"},
               {"24:00", ""},    {"07", ""},           {"07:00:00", ""},    {"7:60", ""},       {"a:b", ""},
               {"", ""},         {"-1:30", ""},        {" 7 : 5 ", "07:05"}};
  for (const auto& c : cases) EXPECT_EQ(normalizeHHMM(c.in), c.out) << c.in;
}

TEST(StatsWindowRules, WindowStartAcrossTheCutAndResets) {
  // 07:00 Beijing is 23:00 UTC of the day before.
  EXPECT_EQ(statsWindowStartAt(utc("2026-12-12 22:30:00"), "07:00", std::nullopt), "2026-12-11 23:00:00");
  EXPECT_EQ(statsWindowStartAt(utc("2026-12-12 23:00:00"), "07:00", std::nullopt), "2026-12-12 23:00:00");
  EXPECT_EQ(statsWindowStartAt(utc("2026-12-13 02:00:00"), "00:00", std::nullopt), "2026-12-12 16:00:00");
  // A reset later than the cut wins until the next cut passes it.
  const auto reset = utc("2026-12-13 01:00:00");
  EXPECT_EQ(statsWindowStartAt(utc("2026-12-13 02:00:00"), "07:00", reset), "2026-12-13 01:00:00");
  EXPECT_EQ(statsWindowStartAt(utc("2026-12-13 23:00:00"), "07:00", reset), "2026-12-13 23:00:00");
  // An unusable cut counts as 07:00.
  EXPECT_EQ(statsWindowStartAt(utc("2026-12-12 22:30:00"), "", std::nullopt), "2026-12-11 23:00:00");
}

class StatsWindowTest : public testing::RecordsTest {};

TEST_F(StatsWindowTest, StoredSettingsDriveEachEnvironment) {
  StatsWindow w(settings_.get());
  const auto now = utc("2026-12-13 02:00:00");
  EXPECT_EQ(w.statsDayCutHHMM(ctx_), "07:00");
  setting("stats_day_cut", "25:99");
  EXPECT_EQ(w.statsDayCutHHMM(ctx_), "07:00");
  setting("stats_reset_at_sim", "2026-12-13 01:00:00");
  setting("stats_reset_at_real", "not a time");
  EXPECT_EQ(w.statsWindowStart(ctx_, now, "sim"), "2026-12-13 01:00:00");
  EXPECT_EQ(w.statsWindowStart(ctx_, now, "real"), "2026-12-12 23:00:00");
  setting("stats_day_cut", "0:00");
  EXPECT_EQ(w.statsWindowStart(ctx_, now, "real"), "2026-12-12 16:00:00");
}

TEST(ReportDates, QuickRangesAndClamp) {
  const CivilDate sunday{2026, 12, 13}, monday{2026, 12, 14};
  EXPECT_EQ(rangeThisWeek(sunday), (std::pair{CivilDate{2026, 12, 7}, CivilDate{2026, 12, 13}}));
  EXPECT_EQ(rangeThisWeek(monday), (std::pair{CivilDate{2026, 12, 14}, CivilDate{2026, 12, 20}}));
  EXPECT_EQ(rangeLastWeek(sunday), (std::pair{CivilDate{2026, 11, 30}, CivilDate{2026, 12, 6}}));
  EXPECT_EQ(rangeThisMonth({2028, 2, 10}), (std::pair{CivilDate{2028, 2, 1}, CivilDate{2028, 2, 29}}));
  EXPECT_EQ(rangeLastMonth({2027, 1, 15}), (std::pair{CivilDate{2026, 12, 1}, CivilDate{2026, 12, 31}}));

  const CivilDate today{2026, 12, 13};
  auto a = clampHistoryReportDatesToToday("2026-12-10", "2026-12-31", today);
  EXPECT_EQ(a.start, "2026-12-10");
  EXPECT_EQ(a.end, "2026-12-13");
  EXPECT_TRUE(a.changed);
  auto b = clampHistoryReportDatesToToday("2026-12-20", "2026-12-05", today);
  EXPECT_EQ(b.start, "2026-12-13");
  EXPECT_EQ(b.end, "2026-12-13");
  auto c = clampHistoryReportDatesToToday("yesterday", "2026-12-05", today);
  EXPECT_EQ(c.start, "yesterday");
  EXPECT_FALSE(c.changed);
  auto d = clampHistoryReportDatesToToday("2026-12-01", "2026-12-05", today);
  EXPECT_FALSE(d.changed);
}

}  // namespace
}  // namespace vo28::records
