/*
 * Tests the lottery-result code: reading three draw numbers from text or fields, deriving the sum
 * and its labels, formatting draw times, finding the draw array in many answer shapes, rebuilding
 * rows from stored values, and reading cells with Value. Each piece is tested on its own through
 * parseFromOpenCode, FillDerived, detail::formatDrawTime and detail::pickThreeInts, and then as a
 * whole through ParseRowsFromJSON and RowFromPersisted. MustParse, Issues and Balls reduce rows to
 * strings, so each case compares one value.
 */
#include "siterows/lotteryresult.h"

#include <gtest/gtest.h>

namespace vo28::siterows::lotteryresult {
namespace {

using answerparse::Json;

// Records a failed parse as a failed expectation but still returns r.value, so the caller's checks
// run on whatever the result holds.
std::vector<Row> MustParse(std::string_view body) {
  auto r = ParseRowsFromJSON(body);
  EXPECT_TRUE(r.ok()) << r.err.message() << " for " << body;
  return r.value;
}

std::string Issues(const std::vector<Row>& rows) {
  std::string s;
  for (const auto& r : rows) s += (s.empty() ? "" : ",") + r.Issue;
  return s;
}

// Joins the three ball texts with spaces so one comparison checks all three.
std::string Balls(const Row& r) { return r.BallText[0] + " " + r.BallText[1] + " " + r.BallText[2]; }

// Commas, pluses, bars, semicolons and whitespace separate the numbers, and only the first three
// are kept. A text without separators is read digit by digit only when it is exactly three digits.
// An equals sign, a letter, fewer than three numbers, or a value past the signed 64-bit range
// gives nullopt: 9223372036854775807 is read but 9223372036854775808 is refused.
TEST(LotteryResultOpenCode, ReadsTheAcceptedSeparators) {
  struct Case {
    const char* text;
    std::optional<Numbers> want;
  } cases[] = {
      {"3,5,9", Numbers{3, 5, 9}},   {"3+5+9", Numbers{3, 5, 9}},   {"3|5|9", Numbers{3, 5, 9}},
      {"3;5;9", Numbers{3, 5, 9}},   {" 3 5 9 ", Numbers{3, 5, 9}}, {"359", Numbers{3, 5, 9}},
      {"3, 5 ,9,1", Numbers{3, 5, 9}}, {"10,-2,7", Numbers{10, -2, 7}},
      {"3+5+9=17", std::nullopt},    {"35", std::nullopt},          {"3a9", std::nullopt},
      {"3,5", std::nullopt},         {"", std::nullopt},            {"   ", std::nullopt},
      {"3,5,x", std::nullopt},       {"99999999999999999999,1,1", std::nullopt},
      // Only a text of exactly three digits is read digit by digit.
      {"1234", std::nullopt},        {"12", std::nullopt},          {"0359", std::nullopt},
      {"9223372036854775808,1,1", std::nullopt}, {"9223372036854775807,1,1", Numbers{9223372036854775807, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFromOpenCode(c.text), c.want) << c.text;
}

// From these cases, Dx switches between sums 13 and 14, and Ds follows the sum's parity. Sums 13
// and 14 add the tie mark to Zh and take kZhTieColour. Jz marks sums of 5 or less, negatives
// included, and of 22 or more, but not 6 or 21. Bz marks three equal numbers. In the last case
// 2*9223372036854775807+1 is 18446744073709551615, the largest unsigned 64-bit value, so the sum
// cannot come from plain signed addition.
TEST(LotteryResultDerived, SumsTriplesExtremesAndColours) {
  struct Case {
    std::int64_t a, b, c;
    const char *sum, *dx, *ds, *jz, *zh, *bz;
    Colour zhColor;
  } cases[] = {
      {3, 5, 9, "17", "大", "单", "--", "大单", "--", kZhBigColour},
      {4, 4, 5, "13", "小", "单", "--", "小单和", "--", kZhTieColour},
      {4, 5, 5, "14", "大", "双", "--", "大双和", "--", kZhTieColour},
      {9, 9, 9, "27", "大", "单", "极大", "大单", "豹子", kZhBigColour},
      {0, 0, 0, "0", "小", "双", "极小", "小双", "豹子", kZhSmallColour},
      {1, 2, 2, "5", "小", "单", "极小", "小单", "--", kZhSmallColour},
      {2, 2, 2, "6", "小", "双", "--", "小双", "豹子", kZhSmallColour},
      {7, 7, 7, "21", "大", "单", "--", "大单", "豹子", kZhBigColour},
      {7, 7, 8, "22", "大", "双", "极大", "大双", "--", kZhBigColour},
      {-1, -1, -1, "-3", "小", "单", "极小", "小单", "豹子", kZhSmallColour},
      // Sources are not limited to digits; the sum must not overflow.
      {INT64_MAX, INT64_MAX, 1, "18446744073709551615", "大", "单", "极大", "大单", "--", kZhBigColour},
  };
  for (const auto& c : cases) {
    Row r;
    FillDerived(c.a, c.b, c.c, r);
    SCOPED_TRACE(c.sum);
    EXPECT_EQ(r.Sum, c.sum);
    EXPECT_EQ(r.Dx, c.dx);
    EXPECT_EQ(r.Ds, c.ds);
    EXPECT_EQ(r.Jz, c.jz);
    EXPECT_EQ(r.Zh, c.zh);
    EXPECT_EQ(r.Bz, c.bz);
    EXPECT_EQ(r.ZhColor, c.zhColor);
  }
}

// A full date-time prints as month-day hour:minute in UTC+8. A time with Z or an offset is
// converted, and one without is taken as already local. Example: 20:08:09 at -02:00 is 22:08 UTC,
// which is 06:08 the next day at +8, so 05-07 06:08. Slashes, an impossible month or day, or a
// short minute make the text be cut by position instead. A blank text gives --, and texts such as
// the dotted date come back whole.
TEST(LotteryResultDrawTime, FormatsKnownFormsInBeijingTime) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"2024-05-06 07:08:09", "05-06 07:08"},
      {"2024-05-06T07:08:09", "05-06 07:08"},
      {"2024-05-06 07:08:09.123", "05-06 07:08"},
      {"2024-05-06T00:08:09Z", "05-06 08:08"},
      {"2024-05-06T20:08:09.5-02:00", "05-07 06:08"},
      {"  2024-12-31T23:59:59+08:00 ", "12-31 23:59"},
      {"2024/05/06 07:08:09", "05/06 07:08"},
      {"2024-13-06 07:08:09", "13-06 07:08"},  // not a date: cut like a text
      {"2024-02-30 07:08:09", "02-30 07:08"},
      {"07:08", "07:08"},
      {"星期一", "星期一"},
      {"", "--"},
      {"   ", "--"},
      {"2024.05.06 07:08:09", "2024.05.06 07:08:09"},
      {"2024-05-06 07:08:09 extra", "05-06 07:08"},
      {"1012-05-06 00:08:09", "05-06 00:08"},  // far from 1970
      {"9999-12-31T23:59:59Z", "01-01 07:59"},
      {"0000-01-01 00:00:00", "01-01 00:00"},
      // An hour without its leading zero is still a time, not a text to cut by position.
      {"2024-05-06 7:08:09", "05-06 07:08"},
      {"2024-05-06T7:08:09.5", "05-06 07:08"},
      {"2024-05-06T0:08:09Z", "05-06 08:08"},
      {"2024-05-06 7:8:09", "05-06 7:8:0"},  // a short minute is no time: cut like a text
  };
  for (const auto& c : cases) EXPECT_EQ(detail::formatDrawTime(c.in), c.want) << c.in;
}

// Stages run in order and the first one giving three numbers wins. Numbers may be ints, numeric
// strings or whole floats. One bad field fails its whole stage, so "ge":"x" moves on to n1..n3.
// Key case matters, as "Ge" is not read. A blank text does not count as the stage's text, so
// opencode is tried after a blank OpenResult.
TEST(LotteryResultRow, NumbersComeFromTheFirstStageThatSucceeds) {
  struct Case {
    const char* json;
    std::optional<Numbers> want;
  } cases[] = {
      {R"({"OpenResult":"3,5,9"})", Numbers{3, 5, 9}},
      {R"({"opencode":359})", Numbers{3, 5, 9}},
      {R"({"OpenResult":[3,"5",9.0]})", Numbers{3, 5, 9}},
      {R"({"bai":"3","shi":5,"ge":9.0})", Numbers{3, 5, 9}},
      {R"({"Ball1":1,"Ball2":2,"Ball3":3})", Numbers{1, 2, 3}},
      // The first key with a text decides the text stage; later stages still run.
      {R"({"OpenResult":"3+5+9=17","opencode":"1,1,1","bai":2,"shi":2,"ge":2})", Numbers{2, 2, 2}},
      {R"({"OpenResult":"  ","opencode":"1,2,3"})", Numbers{1, 2, 3}},
      {R"({"OpenResult":[3,5],"code":[1,2,3]})", Numbers{1, 2, 3}},
      {R"({"bai":3,"shi":5,"Ge":9})", std::nullopt},
      {R"({"bai":3,"shi":5,"ge":"x","n1":7,"n2":8,"n3":9})", Numbers{7, 8, 9}},
      {R"({"issue":"1"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::pickThreeInts(Json::parse(c.json)), c.want) << c.json;
}

TEST(LotteryResultRow, MapsFieldsAndStoredValues) {
  // The three rows test trimming, a row with neither issue nor time, and Status given as text "2"
  // and as number 1.9, which becomes 1. A missing Status is 0, and the stored open result of the
  // field-only row is rebuilt as "4,5,1". In that row 4 and 1 take kBallLowColour and 5 takes
  // kBallHighColour.
  auto rows = MustParse(R"([
    {"Issue":" 3001 ","OpenResult":" 3,5,9 ","LotteryTime":"2024-05-06 07:08:09","dayweek":"星期一","Status":"2"},
    {"bai":4,"shi":5,"ge":1},
    {"expect":1234567,"opencode":"1|2|3","time":"2024/05/06 07:08:09","Status":1.9}
  ])");
  ASSERT_EQ(rows.size(), 3u);
  const Row& a = rows[0];
  EXPECT_EQ(a.Issue, "3001");
  EXPECT_EQ(a.DateTime, "05-06 07:08");  // LotteryTime comes before dayweek
  EXPECT_EQ(Balls(a), "3 5 9");
  EXPECT_EQ(a.DBOpenResult, "3,5,9");
  EXPECT_EQ(a.DBDrawTime, "2024-05-06 07:08:09");
  EXPECT_EQ(a.DBDayweek, "星期一");
  EXPECT_EQ(a.DBStatus, 2);
  EXPECT_EQ(a.ToLotteryDraw(), (repo::LotteryDraw{"3001", "2024-05-06 07:08:09", "3,5,9", "星期一", 2}));

  const Row& b = rows[1];
  EXPECT_EQ(b.Issue, "--");
  EXPECT_EQ(b.DateTime, "--");
  EXPECT_EQ(b.DBOpenResult, "4,5,1");
  EXPECT_EQ(b.DBDrawTime, "");
  EXPECT_EQ(b.DBStatus, 0);
  EXPECT_EQ(b.BallBG, (std::array<Colour, 3>{kBallLowColour, kBallHighColour, kBallLowColour}));

  const Row& c = rows[2];
  EXPECT_EQ(c.Issue, "1234567");
  EXPECT_EQ(c.DateTime, "05/06 07:08");
  EXPECT_EQ(c.DBOpenResult, "1|2|3");
  EXPECT_EQ(c.DBStatus, 1);
}

TEST(LotteryResultParse, AcceptedShapes) {
  const char* draw = R"({"issue":"A","OpenResult":"3,5,9"})";
  // Puts the draw object in place of every '@'. Each search restarts from the start, which ends
  // only because the draw text holds no '@'.
  auto wrap = [&](const std::string& fmt) {
    std::string s = fmt;
    for (auto p = s.find('@'); p != std::string::npos; p = s.find('@')) s.replace(p, 1, draw);
    return s;
  };
  struct Case {
    std::string name, body, want;
  } cases[] = {
      {"bare array", wrap("[@,@]"), "A,A"},
      {"byte-order mark", "\xEF\xBB\xBF" + wrap("[@]"), "A"},
      {"data list", wrap(R"({"code":0,"data":[@]})"), "A"},
      {"data object with list", wrap(R"({"code":0,"data":{"total":1,"list":[@]}})"), "A"},
      {"wrapper order: Data before list", R"({"list":[{"issue":"L","OpenResult":"1,1,1"}],
          "Data":[{"issue":"D","OpenResult":"1,1,1"}]})", "D"},
      {"any key with draw-like rows", wrap(R"({"whatever":[@]})"), "A"},
      {"rows that only look like draws by issue", R"({"x":[{"issue":"Q"},{"issue":"R","OpenResult":"1,2,3"}]})", "R"},
      {"json text under d", R"({"d":"[{\"issue\":\"S\",\"OpenResult\":\"3,5,9\"}]"})", "S"},
      {"json object text under Message", R"({"Message":" {\"list\":[{\"issue\":\"M\",\"code\":\"123\"}]} "})", "M"},
      {"object of draws in key order",
       R"({"x":{"999":{"issue":"999","OpenResult":"1,2,3"},"1000":{"issue":"1000","OpenResult":"1,2,3"}}})",
       "1000,999"},
      {"deep in arrays", wrap(R"({"a":[1,{"b":[[@]]}]})"), "A"},
      {"null elements are skipped", wrap("[null,@]"), "A"},
      {"objects without numbers are skipped", wrap(R"([{"issue":"none"},@])"), "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Issues(MustParse(c.body)), c.want);
  }
}

TEST(LotteryResultParse, EmptyAnswersGiveNoRowsAndNoError) {
  // Unlike a missing array, an empty or null one is a valid answer with no rows, in any of these
  // wrappers.
  for (const char* body : {"[]", "null", " null ", R"({"data":[]})", R"({"data":null})",
                           R"({"code":0,"data":{"list":[]}})"}) {
    auto r = ParseRowsFromJSON(body);
    ASSERT_TRUE(r.ok()) << body << ": " << r.err.message();
    EXPECT_TRUE(r.value.empty()) << body;
  }
}

// A body holding only a byte-order mark counts as empty. The count message appears once an array
// is found whose elements give no numbers, and the count there is the array's element count: 1 for
// a lone null and 10 for the ten objects.
TEST(LotteryResultParse, Failures) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {"", "响应为空"},
      {" \r\n ", "响应为空"},
      {"\xEF\xBB\xBF", "响应为空"},
      {"<html><body>502</body></html>", "解析 JSON: "},
      {"[1,2,3]", "解析 JSON: "},
      {R"("text")", "解析 JSON: "},
      {"{\"data\":", "解析 JSON: "},
      {R"({"code":0,"msg":"ok"})", "未找到开奖记录数组（请确认接口返回结构）"},
      {R"({"rows":[null]})",
       "接口返回了 1 条对象，但缺少可识别的开奖号码字段（需要 opencode / OpenResult / bai,shi,ge 等）"},
      {R"([{"issue":"1"},{},{},{},{},{},{},{},{},{"x":1}])",
       "接口返回了 10 条对象，但缺少可识别的开奖号码字段（需要 opencode / OpenResult / bai,shi,ge 等）"},
  };
  for (const auto& c : cases) {
    auto r = ParseRowsFromJSON(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_TRUE(r.err.message().starts_with(c.want)) << c.body << " -> " << r.err.message();
  }
}

// An object nested `levels` objects below the body, holding the draws under "list".
std::string Nested(int levels) {
  std::string s = R"({"list":[{"issue":"N","OpenResult":"1,2,3"}]})";
  for (int i = 0; i < levels; ++i) s = R"({"data":)" + s + "}";
  return s;
}

// Puts the list under an unknown key so the named wrappers cannot reach it and only the deep
// search finds it.
std::string NestedUnknownKeys(int levels) {
  std::string s = R"({"zz":[{"issue":"N","OpenResult":"1,2,3"}]})";
  for (int i = 0; i < levels; ++i) s = R"({"k":)" + s + "}";
  return s;
}

TEST(LotteryResultParse, SearchDepthIsBounded) {
  // The list's holder at level 14 is still searched; one level deeper it is not.
  EXPECT_EQ(Issues(MustParse(Nested(14))), "N");
  EXPECT_FALSE(ParseRowsFromJSON(Nested(15)).ok());
  // Found only by the deep search, where the array itself is one level below its holder.
  EXPECT_EQ(Issues(MustParse(NestedUnknownKeys(13))), "N");
  auto deep = ParseRowsFromJSON(NestedUnknownKeys(14));
  ASSERT_FALSE(deep.ok());
  // The exact message is checked: past the bound the deep search reports that no array was found,
  // not the count message.
  EXPECT_EQ(deep.err.message(), "未找到开奖记录数组（请确认接口返回结构）");
}

TEST(LotteryResultPersisted, RebuildsStoredDraws) {
  // All four stored values are trimmed before use. Any accepted open-result form gives the derived
  // fields while its text is kept: "4+4+5" sums to 13, a tie.
  auto r = RowFromPersisted(" 20240506001 ", " 2024-05-06 07:08:09 ", " 4+4+5 ", "  ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Issue, "20240506001");
  EXPECT_EQ(r->DateTime, "05-06 07:08");
  EXPECT_EQ(r->Zh, "小单和");
  EXPECT_EQ(r->DBOpenResult, "4+4+5");
  EXPECT_EQ(r->DBDrawTime, "2024-05-06 07:08:09");
  EXPECT_EQ(r->DBDayweek, "");
  EXPECT_EQ(r->DBStatus, 0);

  // Here a non-blank day of week takes the place of the draw time in DateTime, and an empty issue
  // shows as --.
  auto w = RowFromPersisted("", "2024-05-06 07:08:09", "359", " 星期一 ");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Issue, "--");
  EXPECT_EQ(w->DateTime, "星期一");

  // A blank or unreadable open result gives no row at all.
  EXPECT_FALSE(RowFromPersisted("1", "", "", ""));
  EXPECT_FALSE(RowFromPersisted("1", "", "3+5+9=17", ""));
}

TEST(LotteryResultValue, ColumnsAndOutOfRange) {
  auto rows = MustParse(R"([{"issue":"7","OpenResult":"9,9,9","LotteryTime":"2024-05-06 07:08:09"}])");
  // The eleven columns are the issue, the time, the three balls, the sum and the five labels. Any
  // index outside the rows or columns reads as empty.
  const char* want[] = {"7", "05-06 07:08", "9", "9", "9", "27", "大", "单", "极大", "大单", "豹子"};
  for (int col = 0; col < kColumns; ++col) EXPECT_EQ(Value(rows, 0, col), want[col]) << col;
  EXPECT_EQ(Value(rows, 0, 11), "");
  EXPECT_EQ(Value(rows, 0, -1), "");
  EXPECT_EQ(Value(rows, -1, 0), "");
  EXPECT_EQ(Value(rows, 1, 0), "");
}

}  // namespace
}  // namespace vo28::siterows::lotteryresult
