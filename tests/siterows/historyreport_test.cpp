/*
 * Tests the history-report parser, which turns a JSON answer into report rows, and Value, which
 * reads one cell of those rows. MustParse and Dates reduce the parsed rows to one comma-joined
 * string of dates, with a star on total rows, so most cases compare a single string. The cases
 * cover the data envelope with betList and sum, bare arrays and keyed lists, the search for a rows
 * array and its depth bound, and the error messages for empty, unparsable or rowless answers.
 */
#include "siterows/historyreport.h"

#include <gtest/gtest.h>

namespace vo28::siterows::historyreport {
namespace {

// A failed parse is recorded as a failed expectation but does not stop the test; r.value is still
// returned and later checks run on it.
std::vector<Row> MustParse(std::string_view body) {
  auto r = ParseRowsFromJSON(body);
  EXPECT_TRUE(r.ok()) << r.err.message() << " for " << body;
  return r.value;
}

std::string Dates(const std::vector<Row>& rows) {
  std::string s;
  // Only the first row gets no comma, because s is still empty then. Example: a row A and then a
  // total row give "A,总计*".
  for (const auto& r : rows) s += (s.empty() ? "" : ",") + r.Date + (r.IsTotal ? "*" : "");
  return s;
}

// Gives the shape the parser emits for a summary: the fixed total label in the date column and
// IsTotal set. All amounts are compared as text.
Row Total(std::string count, std::string bet, std::string valid, std::string rebate, std::string result) {
  return Row{"总计", count, bet, valid, rebate, result, true};
}

TEST(HistoryReportParse, EnvelopeCombinesListsAndTakesTheFirstSum) {
  // Both betList arrays are joined in order, and the non-object "ignored" element is skipped. Only
  // the first entry's sum becomes the total row, so the later sum with count 99 is dropped.
  // Numbers and numeric strings both come out as text, lowercase date and Count keys are read, and
  // missing amounts stay empty.
  auto rows = MustParse(R"({"code":0,"data":[
      {"betList":[{"Date":"2024-05-01","BetCount":3,"BettingAmount":30,"EffectAmount":29.5,"ReturnAmount":0.3,"Result":-5}],
       "sum":{"count":5,"BettingAmount":"50","EffectAmount":49,"ReturnAmount":0.5,"Result":"12"}},
      "ignored",
      {"betList":[{"date":"2024-05-02","Count":2}],"sum":{"count":99}}]})");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Row{"2024-05-01", "3", "30", "29.5", "0.3", "-5", false}));
  EXPECT_EQ(rows[1], (Row{"2024-05-02", "2", "", "", "", "", false}));
  EXPECT_EQ(rows[2], Total("5", "50", "49", "0.5", "12"));
}

TEST(HistoryReportParse, EmptyEnvelopeGivesNoDataAndTotal) {
  // Either spelling of the data key works. With no day rows a single placeholder row is emitted,
  // and an empty or null sum still gives a total of zeros.
  auto rows = MustParse(R"({"Data":[{"betList":[],"sum":{}},{"betList":null}]})");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{"暂无数据", "", "", "", "", "", false}));
  EXPECT_EQ(rows[1], Total("0", "0", "0", "0", "0"));
}

TEST(HistoryReportParse, EnvelopeWithoutSumFallsBackToTheSearch) {
  // No entry has a sum, so no total row is added. The first betList holds no usable row, and the
  // rows come from the second one.
  auto rows = MustParse(R"({"data":[{"betList":[{"x":1}]},{"betList":[{"Date":"D1"},{"Date":"D2"}]}]})");
  EXPECT_EQ(Dates(rows), "D1,D2");
}

// A row counts when it has a date under Date, RQ or DATE. A total under total, Total or sum is
// added as a starred row. When the day rows already end in a total-like row, that row is starred
// and trimmed, and no extra total row is added.
TEST(HistoryReportParse, AcceptedShapes) {
  struct Case {
    const char *name, *body, *want;
  } cases[] = {
      {"bare array", R"([{"Date":"A"},{"RQ":"B"},{"nothing":1}])", "A,B"},
      {"bare array with byte-order mark", "\xEF\xBB\xBF[{\"Date\":\"A\"}]", "A"},
      {"list and total", R"({"list":[{"Date":"A"},{"Date":"B"}],"total":{"BetCount":4}})", "A,B,总计*"},
      {"day rows already totalled", R"({"list":[{"Date":"A"},{"Date":"小计"}],"total":{"BetCount":4}})", "A,小计*"},
      {"a total row spelled total", R"({"rows":[{"Date":"A"},{"Date":" TOTAL "}],"sum":{"Count":1}})", "A,TOTAL*"},
      {"total key order and rows that are no row",
       R"({"items":[{"Date":"A"}],"Total":{"x":1},"sum":{"Date":"合计","Count":9}})", "A,合计*"},
      {"capital date key", R"({"data":[{"DATE":"A"}]})", "A"},
      {"only a valid amount", R"({"data":[{"EffectAmount":1}]})", ""},
      {"any key, non-objects dropped", R"({"zz":[{"Date":"A"},5,{"Date":"B"}]})", "A,B"},
      {"nested object", R"({"code":0,"payload":{"inner":{"records":[{"Date":"A"}]}}})", "A"},
      {"inside arrays", R"({"pages":[[{"x":1}],[{"Date":"A"}]]})", "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dates(MustParse(c.body)), c.want);
  }
}

// Only the message prefix is checked, since a parse error carries its detail after the prefix.
// Blank bodies fail before any JSON is read.
TEST(HistoryReportParse, Failures) {
  struct Case {
    const char *body, *want;
  } cases[] = {
      {"", "响应为空"},
      {"  ", "响应为空"},
      {"[]", "解析 JSON: "},
      {R"([{"x":1}])", "解析 JSON: "},
      {"<!DOCTYPE html>", "解析 JSON: "},
      {R"("str")", "解析 JSON: "},
      {"null", "未找到投注历史数据数组（请确认接口返回结构）"},
      {R"({"list":[{"x":1},{"y":2}]})", "未找到投注历史数据数组（请确认接口返回结构）"},
      {R"({"data":[]})", "未找到投注历史数据数组（请确认接口返回结构）"},
  };
  for (const auto& c : cases) {
    auto r = ParseRowsFromJSON(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_TRUE(r.err.message().starts_with(c.want)) << c.body << " -> " << r.err.message();
  }
}

// Wraps a one-row list in `levels` objects, each under `key`. Example: Nested(1, "k") is
// {"k":{"list":[{"Date":"N"}]}}.
std::string Nested(int levels, const char* key) {
  std::string s = R"({"list":[{"Date":"N"}]})";
  for (int i = 0; i < levels; ++i) s = std::string(R"({")") + key + R"(":)" + s + "}";
  return s;
}

TEST(HistoryReportParse, SearchDepthIsBounded) {
  // Twelve wrapping objects are still searched and thirteen are not, so these two lines pin the
  // bound exactly.
  EXPECT_EQ(Dates(MustParse(Nested(12, "k"))), "N");
  EXPECT_FALSE(ParseRowsFromJSON(Nested(13, "k")).ok());
}

TEST(HistoryReportValue, ColumnsAndOutOfRange) {
  // Columns 0 to 5 follow the Row fields after IsTotal is left out. A column or row out of range,
  // negative included, reads as an empty string instead of failing.
  std::vector<Row> rows{{"D", "1", "2", "3", "4", "5", false}};
  const char* want[] = {"D", "1", "2", "3", "4", "5"};
  for (int col = 0; col < kColumns; ++col) EXPECT_EQ(Value(rows, 0, col), want[col]);
  EXPECT_EQ(Value(rows, 0, 6), "");
  EXPECT_EQ(Value(rows, 1, 0), "");
  EXPECT_EQ(Value(rows, -1, 0), "");
}

}  // namespace
}  // namespace vo28::siterows::historyreport
