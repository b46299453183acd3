/*
 * Checks the pure follow helpers: turning a source's play type, subtype and path into a local key
 * code, reading and ordering key codes, reading ratio and amount text, and deciding whether an
 * order belongs to the current issue. Most tests are table-driven: each case goes through one
 * helper, and the inputs are streamed on failure so the failing row can be identified.
 */
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "follow/helpers.h"

namespace vo28::follow {
namespace {

// One mapping case: game, play type, subtype and path go in, and want is the expected key code; an
// empty want means the helper must give no code.
struct MapCase {
  const char* game;
  const char* type;
  const char* sub;
  const char* path;
  const char* want;
};

TEST(FollowMapping, PartnerPlayTypes) {
  for (const MapCase& c : std::initializer_list<MapCase>{
           {"", "第一球", "7", "", "B1QH7"},
           {"", "第一球", "10", "", ""},
           {"", "第一球", "-1", "", ""},
           {"", "第一球", "大", "", "B1LM_DA"},
           {"", "第三球", "双", "", "B3LM_S"},
           {"", "第二球", "大单", "", ""},  // a ball play never reaches the table
           {"", "组合", "小双", "", "ZH10"},
           {"", " 组 合 ", "小\xE3\x80\x80双", "", "ZH10"},  // blanks and an ideographic space
           {"", "和值", "13", "", ""},
           {"", "数字", "5", "", ""},
           {"", "龙虎", "和", "", "LHH_HE"},
           {"", "龙虎和", "和", "", ""},  // the TG table knows this play type, the partner's does not
           {"", "特殊", "豹子", "", "BZ4"},
           {"", "豹子", "豹子", "", ""},
           {"", "两面", "大", "", "DX1"},
           {"", "双面", "双", "", "DS4"},
           {"", "合单合双", "合单", "", "DS3"},
           {"", "极大极小", "极小", "", "JDX6"},
           {"", "波色", "蓝波", "", "SB2"},
           {"", "色波", "蓝波", "", ""},
           {"", "未知玩法", "大", "", ""},
       }) {
    EXPECT_EQ(mvCodeByTypeAndSubtype(c.game, c.type, c.sub, c.path), c.want) << c.type << "|" << c.sub;
  }
}

// A subtype of the form "ball/side" is read as a ball play when the game is 时时彩 or the path
// contains the ssc_ marker. Ball 4 is outside 1 to 3 and falls back to the type table. A longhu_he
// path segment chooses dragon, tiger or tie regardless of case, so "x/Longhu_He/Dragon" gives
// LHH_L.
TEST(FollowMapping, TGPlayTypesAndPaths) {
  for (const MapCase& c : std::initializer_list<MapCase>{
           {"时时彩", "第一球", "1/7", "", "B1QH7"},
           {"时时彩", "第一球", "2/大", "", "B2LM_DA"},
           {"时时彩", "第一球", "4/7", "", ""},  // falls through to the table, which has no ball plays
           {"", "第一球", "3/单", "game/ssc_ball", "B3LM_D"},
           {"", "第一球", "3/单", "game/SSC_ball", ""},  // the ssc_ test is case-sensitive
           {"", "", "", "x/Longhu_He/Dragon", "LHH_L"},
           {"", "", "", "longhu_he/tiger", "LHH_H"},
           {"", "", "", "longhu_he/tie", "LHH_HE"},
           {"时时彩", "", "1/5", "longhu_he/dragon", "B1QH5"},  // the ball rule comes first
           {"", "组合", "豹子", "", "BZ4"},
           {"", "顺子", "豹子", "", "BZ4"},
           {"", "龙虎合", "虎", "", "LHH_H"},
           {"", "和值", "大", "", ""},
           {"", "极大", "极大", "", "JDX5"},
           {"", "极大", "极小", "", ""},
           {"", "极大小", "极小", "", "JDX6"},
           {"", "合单双", "合双", "", "DS4"},
           {"", "色波", "绿波", "", "SB3"},
           {"", "大小单双", "小", "", "DX2"},
       }) {
    EXPECT_EQ(tgCodeByTypeAndSubtype(c.game, c.type, c.sub, c.path), c.want)
        << c.game << "|" << c.type << "|" << c.sub << "|" << c.path;
  }
  // The reader trims each side of the slash, so " 1 / 9 " gives B1QH9. Three parts, ball 0 or a
  // non-digit right side each give an empty code.
  EXPECT_EQ(tgSSCCodeFromSubtype(" 1 / 9 "), "B1QH9");
  EXPECT_EQ(tgSSCCodeFromSubtype("1/2/3"), "");
  EXPECT_EQ(tgSSCCodeFromSubtype("0/5"), "");
  EXPECT_EQ(tgSSCCodeFromSubtype("1/龙"), "");
}

// The trimmed type must equal one of the sum names exactly, which is why 数字盘 is rejected although
// it starts with 数字.
TEST(FollowHelpers, SumPlayTypes) {
  for (auto [t, want] : std::initializer_list<std::pair<const char*, bool>>{
           {"和值", true}, {" 数字 ", true}, {"总和大小", true}, {"特码和值", true}, {"", false}, {"数字盘", false},
           {"组合", false}}) {
    EXPECT_EQ(isSumPlayType(t), want) << t;
  }
}

// Digit codes are accepted in lower case and need ball 1 to 3 followed by exactly one digit. Side
// codes take DA, D, X or S and are trimmed. The combination check trims and accepts ZH10 but not
// ZH11.
TEST(FollowHelpers, KeyCodeReaders) {
  auto d = parseSingle13DigitCode("b2qh9");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ball, 2);
  EXPECT_EQ(d->digit, 9);
  for (const char* bad : {"B4QH1", "B0QH1", "B1QH10", "B1QH", "B1LM_DA", "DX1"}) {
    EXPECT_FALSE(parseSingle13DigitCode(bad)) << bad;
  }
  auto lm = parseSingle13LMCode("B3LM_DA");
  ASSERT_TRUE(lm);
  EXPECT_EQ(lm->ball, 3);
  EXPECT_EQ(lm->side, "DA");
  EXPECT_EQ(parseSingle13LMCode(" b1lm_d ")->side, "D");
  EXPECT_EQ(parseSingle13LMCode("B2LM_X")->side, "X");
  EXPECT_EQ(parseSingle13LMCode("B2LM_S")->side, "S");
  EXPECT_FALSE(parseSingle13LMCode("B4LM_S"));
  EXPECT_FALSE(parseSingle13LMCode("B1QH5"));
  EXPECT_TRUE(isComboCode(" zh10 "));
  EXPECT_FALSE(isComboCode("ZH11"));
}

// The sort key ranks families as ball digit, ball side, DX, ZH, HZ, BZ, JDX, LHH, SB, and then
// compares plain text inside a family.
TEST(FollowHelpers, ItemSortKeyOrdersFamilies) {
  std::vector<std::string> codes = {"SB1", "LHH_L", "JDX5", "BZ4", "HZ1", "ZH7", "DX1", "B2LM_X", "B1QH0"};
  std::sort(codes.begin(), codes.end(),
            [](const std::string& a, const std::string& b) { return tgBetItemSortKey(a) < tgBetItemSortKey(b); });
  EXPECT_EQ(codes, (std::vector<std::string>{"B1QH0", "B2LM_X", "DX1", "ZH7", "HZ1", "BZ4", "JDX5", "LHH_L", "SB1"}));
  EXPECT_LT(tgBetItemSortKey("HZ10"), tgBetItemSortKey("HZ2"));  // byte order within a family
}

// parseTGPercent drops the % sign and blanks, and gives 1 for text that is empty, not a number,
// zero or negative. parseRatioMicros keeps six decimals of the percent, so "50%" becomes
// 50,000,000. normalizeBetRatioPercent keeps the cleaned text as typed ("2.50") and falls back to
// "1". formatBetRatioPercent only trims and appends %, even to "abc".
TEST(FollowHelpers, RatiosWithPercentSigns) {
  for (auto [text, want] : std::initializer_list<std::pair<const char*, double>>{
           {"50%", 50}, {" 50 %", 50}, {"12.5", 12.5}, {"", 1}, {"abc", 1}, {"0", 1}, {"-3", 1}, {"%", 1}}) {
    EXPECT_DOUBLE_EQ(parseTGPercent(text), want) << text;
  }
  EXPECT_EQ(parseRatioMicros("50%"), 50'000'000);
  EXPECT_EQ(parseRatioMicros("33.333333"), 33'333'333);
  EXPECT_EQ(formatPercentText(50), "50.0");
  EXPECT_EQ(formatPercentText(12.5), "12.5");
  EXPECT_EQ(formatPercentText(1.25), "1.25");
  for (auto [text, want] : std::initializer_list<std::pair<const char*, const char*>>{
           {"2.5%", "2.5"}, {" 2.50 % ", "2.50"}, {"0", "1"}, {"-1", "1"}, {"", "1"}, {"x", "1"}, {"80", "80"}}) {
    EXPECT_EQ(normalizeBetRatioPercent(text), want) << text;
  }
  for (auto [text, want] : std::initializer_list<std::pair<const char*, const char*>>{
           {"80", "80%"}, {"80%", "80%"}, {"", "1%"}, {"abc", "abc%"}, {" 5 % ", "5%"}}) {
    EXPECT_EQ(formatBetRatioPercent(text), want) << text;
  }
}

// The amount is given in cents. Anything under 100 cents gives an empty text; otherwise the value
// is cents/100 shown with at least one decimal, so 1250 gives "12.5" and 346 gives "3.46". Scaling
// multiplies cents by micros/100,000,000 and rounds: 10000 at 10% gives 1000, and 30000 at
// 33.333333% gives 9999.9999, which rounds to 10000.
TEST(FollowHelpers, AmountsAndScaling) {
  EXPECT_EQ(formatBetAmountByRatio(99), "");
  EXPECT_EQ(formatBetAmountByRatio(0), "");
  EXPECT_EQ(formatBetAmountByRatio(-500), "");
  EXPECT_EQ(formatBetAmountByRatio(100), "1.0");
  EXPECT_EQ(formatBetAmountByRatio(1000), "10.0");
  EXPECT_EQ(formatBetAmountByRatio(1250), "12.5");
  EXPECT_EQ(formatBetAmountByRatio(346), "3.46");
  // 99.999 reaches the item as 100.00 cents once read as money.
  EXPECT_EQ(formatBetAmountByRatio(*ParseCents("99.999")), "100.0");
  EXPECT_EQ(scaleByRatio(10000, parseRatioMicros("50")), 5000);
  EXPECT_EQ(scaleByRatio(10000, parseRatioMicros("10%")), 1000);
  EXPECT_EQ(scaleByRatio(1, parseRatioMicros("50")), 1);   // 0.005 rounds half away
  EXPECT_EQ(scaleByRatio(1, parseRatioMicros("40")), 0);   // 0.004 rounds to nothing
  EXPECT_EQ(scaleByRatio(30000, parseRatioMicros("33.333333")), 10000);
}

// Equal issue numbers match after leading zeros are ignored. Otherwise the order time, read as
// local time, must fall no more than 120 s after now (119 passes, 121 fails) and no more than
// max_age before it (-600 passes, -601 fails). Unreadable text or an impossible date such as 31
// February is never current.
TEST(FollowHelpers, CurrentOrderWindow) {
  clock::Time now = clock::Time::FromUnix(1'800'000'000);
  auto at = [&](int offset_sec) { return clock::LocalDateTime(now.Add(std::chrono::seconds(offset_sec))); };
  const auto max_age = std::chrono::seconds(600);
  EXPECT_TRUE(mvOrderIsCurrent("0123", "123", "", now, max_age));  // same issue, no time needed
  EXPECT_TRUE(mvOrderIsCurrent("100", "101", at(119), now, max_age));
  EXPECT_FALSE(mvOrderIsCurrent("100", "101", at(121), now, max_age));
  EXPECT_TRUE(mvOrderIsCurrent("100", "101", at(-600), now, max_age));
  EXPECT_FALSE(mvOrderIsCurrent("100", "101", at(-601), now, max_age));
  EXPECT_FALSE(mvOrderIsCurrent("100", "101", "garbage", now, max_age));
  EXPECT_FALSE(mvOrderIsCurrent("100", "101", "2026-02-31 10:00:00", now, max_age));

  // Dates a Time cannot hold are no time at all, whatever the clock reads: the nanosecond
  // count of "0026-01-01 08:00:00" would wrap to an instant near a clock set there.
  for (const char* far : {"0026-01-01 08:00:00", "1677-09-20 00:00:00", "2262-04-12 00:00:00", "9999-12-31 23:59:59"}) {
    // mktime gives the date's local seconds. Multiplying by 10^9 in unsigned 64-bit arithmetic
    // wraps the same way an overflowing conversion would, and a clock 60 s past that point would
    // make a wrapped order fall inside max_age.
    std::tm tm{};
    ASSERT_TRUE(strptime(far, "%Y-%m-%d %H:%M:%S", &tm)) << far;
    tm.tm_isdst = -1;
    const std::uint64_t wrapped = static_cast<std::uint64_t>(std::mktime(&tm)) * 1'000'000'000ULL;
    clock::Time nearWrap{std::chrono::sys_time<std::chrono::nanoseconds>(
                             std::chrono::nanoseconds(static_cast<std::int64_t>(wrapped))) +
                             std::chrono::seconds(60),
                         true};
    EXPECT_FALSE(parseLocalDateTime(far)) << far;
    EXPECT_FALSE(mvOrderIsCurrent("100", "101", far, nearWrap, max_age)) << far;
    EXPECT_FALSE(mvOrderIsCurrent("100", "101", far, now, max_age)) << far;
    EXPECT_FALSE(tgOrderBelongsToIssue("100", "", "101", far, max_age, nearWrap)) << far;
  }
  // The earliest and latest dates held are read; centuries from the clock they are not current.
  EXPECT_TRUE(parseLocalDateTime("1679-01-01 08:00:00"));
  EXPECT_TRUE(parseLocalDateTime("2261-12-31 08:00:00"));
  EXPECT_FALSE(mvOrderIsCurrent("100", "101", "1679-01-01 08:00:00", clock::Time::FromUnix(9'000'000'000), max_age));
  EXPECT_FALSE(mvOrderIsCurrent("100", "101", "2261-12-31 08:00:00", clock::Time::FromUnix(-9'000'000'000), max_age));

  // When the second issue is given, it alone is compared with the first after ignoring leading
  // zeros. When it is blank, the order time decides within the same window as the MV check.
  EXPECT_TRUE(tgOrderBelongsToIssue("123", "0123", "999", "", max_age, now));
  EXPECT_FALSE(tgOrderBelongsToIssue("122", "0123", "122", at(0), max_age, now));  // TG issue decides alone
  EXPECT_TRUE(tgOrderBelongsToIssue("122", "", "999", at(-10), max_age, now));

  // Both sides are trimmed, and an empty side yields the other. Numeric text compares by value, so
  // 1000 beats 999, and an equal value keeps the first argument. Other text compares as plain
  // strings.
  EXPECT_EQ(mvMaxIssue("999", "1000"), "1000");
  EXPECT_EQ(mvMaxIssue("1000", "999"), "1000");
  EXPECT_EQ(mvMaxIssue("", " 7 "), "7");
  EXPECT_EQ(mvMaxIssue("7", ""), "7");
  EXPECT_EQ(mvMaxIssue("0100", "100"), "0100");  // a tie keeps the first
  EXPECT_EQ(mvMaxIssue("abc", "abd"), "abd");
  EXPECT_EQ(mvMaxIssue("b", "a"), "b");
}

// Tabs, CR, LF, spaces and the ideographic space are removed anywhere in the text, not only at the
// ends.
TEST(FollowHelpers, NormalizeCN) {
  EXPECT_EQ(normalizeCN(" 组\t合\r\n \xE3\x80\x80"), "组合");
}

}  // namespace
}  // namespace vo28::follow
