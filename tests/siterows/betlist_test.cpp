/*
 * Checks the settled (betchecked) and unsettled (unsettled) bet-list parsers, which both turn a
 * site's JSON answer into BetRow table rows ending in a summary row. MustSettled and MustUnsettled
 * run a body through a parser, record a failure with the parser's message, and hand back the value
 * so tests can inspect Rows and the paging figures. The tests cover where the list may sit in the
 * body, how each column is picked from alternative field names, paging defaults, no-data and
 * summary rows, error texts and out-of-range cell lookup.
 */
#include <gtest/gtest.h>

#include "siterows/betchecked.h"
#include "siterows/unsettled.h"

namespace vo28::siterows {
namespace {

using answerparse::BetListResult;
using answerparse::BetRow;

// The value is returned even when parsing failed; the EXPECT only records the failure and does not
// stop the test.
BetListResult MustSettled(std::string_view body) {
  auto r = betchecked::ParseGetBetCheckedJSON(body);
  EXPECT_TRUE(r.ok()) << r.err.message() << " for " << body;
  return r.value;
}

BetListResult MustUnsettled(std::string_view body) {
  auto r = unsettled::ParseGetUncheckBetListJSON(body);
  EXPECT_TRUE(r.ok()) << r.err.message() << " for " << body;
  return r.value;
}

// The second bet spells every field differently: lower-case orderno, CreateDateFmt, a numeric
// Issue, MidType/DisplayName/Odds for content and Profit for the result. Together the two rows
// exercise the alternative names.
constexpr const char* kTwoBets = R"([
  {"OrderNo":"N1","BetTime":"2024-05-06 07:08:09","Installments":"3001","PlaceBetContent":"大","Pan":"A",
   "BettingAmount":100,"Rebate":"0.5","Result":-100},
  {"orderno":"N2","CreateDateFmt":"07:09","Issue":3002,"MidType":"大小","DisplayName":"小","Odds":1.98,
   "BetAmount":12.5,"ReturnWater":0,"Profit":"97.5"}
])";

TEST(BetCheckedParse, DataObjectAndTopLevelFormsGiveTheSameRows) {
  std::string inData = std::string(R"({"code":0,"data":{"totalCount":2,"startIndex":0,"rows":20,"betList":)") +
                       kTwoBets + R"(,"sum":{"sumBetCount":2,"totalBettingAmount":112.5,"totalResult":-2.5}}})";
  std::string top = std::string(R"({"totalCount":2,"startIndex":0,"rows":20,"betList":)") + kTwoBets +
                    R"(,"sum":{"sumBetCount":2,"totalBettingAmount":112.5,"totalResult":-2.5}})";
  // The same list and sum, placed once inside data and once at the top level, must parse
  // identically.
  for (const auto& body : {inData, top}) {
    auto r = MustSettled(body);
    // Two bets plus one summary row make three rows.
    ASSERT_EQ(r.Rows.size(), 3u);
    EXPECT_EQ(r.TotalCount, 2);
    EXPECT_EQ(r.StartIndex, 0);
    EXPECT_EQ(r.PageRows, 20);
    EXPECT_EQ(r.Rows[0], (BetRow{"N1", "2024-05-06 07:08:09", "3001", "大", "A", "100", "0.5", "-100"}));
    // Content joins MidType and DisplayName with a space and appends @ and the odds; the missing
    // Pan stays empty and 12.5 keeps its decimals.
    EXPECT_EQ(r.Rows[1], (BetRow{"N2", "07:09", "3002", "大小 小@1.98", "", "12.5", "0", "97.5"}));
    // The summary puts sumBetCount into the Pan text, totalBettingAmount into BetAmt and
    // totalResult into Result, leaving the other columns empty.
    BetRow sum;
    sum.Pan = "总计：2 笔";
    sum.BetAmt = "112.5";
    sum.Result = "-2.5";
    sum.IsSummary = true;
    EXPECT_EQ(r.Rows[2], sum);
  }
}

TEST(BetCheckedParse, EmptyListGivesTheNoDataAndSummaryRows) {
  // null, a bare number and an object with no known field all yield no bet rows, so a single
  // no-data row precedes the summary.
  auto r = MustSettled(R"({"data":{"betList":[null,1,{"Other":"x"}],"sum":{}}})");
  ASSERT_EQ(r.Rows.size(), 2u);
  EXPECT_EQ(r.Rows[0].OrderNo, "暂无数据!");
  EXPECT_TRUE(r.Rows[0].IsNoData);
  EXPECT_FALSE(r.Rows[0].IsSummary);
  // With an empty sum the count and amounts default to 0, and the settled summary leaves the
  // rebate column blank.
  EXPECT_EQ(r.Rows[1].Pan, "总计：0 笔");
  EXPECT_EQ(r.Rows[1].BetAmt, "0");
  EXPECT_EQ(r.Rows[1].Result, "0");
  EXPECT_EQ(r.Rows[1].RebatePct, "");
  EXPECT_TRUE(r.Rows[1].IsSummary);

  // The unsettled parser uses its own no-data and summary texts and, unlike the settled one, fills
  // the rebate column with 0.
  auto u = MustUnsettled(R"({"betList":[]})");
  ASSERT_EQ(u.Rows.size(), 2u);
  EXPECT_EQ(u.Rows[0].OrderNo, "暂无数据");
  EXPECT_EQ(u.Rows[1].Pan, "累计：0 笔");
  EXPECT_EQ(u.Rows[1].BetAmt, "0");
  EXPECT_EQ(u.Rows[1].RebatePct, "0");
  EXPECT_EQ(u.Rows[1].Result, "0");
}

TEST(BetCheckedParse, PagingFigures) {
  struct Case {
    const char* body;
    std::int64_t total, start, pageRows;
  } cases[] = {
      {R"({"data":{"betList":[]}})", 0, 0, 15},
      {R"({"data":{"betList":[],"rows":0,"startIndex":"30"}})", 0, 30, 15},
      {R"({"data":{"betList":[],"rows":-3}})", 0, 0, 15},
      {R"({"data":{"betList":[],"rows":"25"}})", 0, 0, 25},
      {R"({"data":{"betList":[],"totalCount":0,"total":9}})", 9, 0, 15},
      {R"({"data":{"betList":[],"totalCount":0,"sum":{"totalCount":37}}})", 37, 0, 15},
      {R"({"data":{"betList":[],"Sum":{"total":"41"}}})", 41, 0, 15},
      {R"({"totalCount":"12","betList":[],"sum":{"totalCount":37}})", 12, 0, 15},
  };
  // PageRows falls back to 15 when rows is missing, zero or negative, and rows and startIndex may
  // be texts. A zero totalCount gives way to total, then to totalCount or total inside sum or Sum.
  // A non-zero top-level totalCount of 12 still wins over the sum's 37.
  for (const auto& c : cases) {
    auto r = MustSettled(c.body);
    EXPECT_EQ(r.TotalCount, c.total) << c.body;
    EXPECT_EQ(r.StartIndex, c.start) << c.body;
    EXPECT_EQ(r.PageRows, c.pageRows) << c.body;
  }
}

TEST(BetCheckedParse, PayloadLookup) {
  // betList that is no array inside data: BetList is tried; data without either: the body.
  auto a = MustSettled(R"({"data":{"betList":{},"BetList":[{"Id":"x"}]}})");
  // Id is accepted as an order-number name.
  EXPECT_EQ(a.Rows[0].OrderNo, "x");
  // data holds neither betList nor BetList, so the top-level betList and sum are read, and the
  // sum's count gives 4 in the summary text.
  auto b = MustSettled(R"({"data":{"list":[]},"betList":[{"Id":"y"}],"sum":{"count":4}})");
  EXPECT_EQ(b.Rows[0].OrderNo, "y");
  EXPECT_EQ(b.Rows[1].Pan, "总计：4 笔");
  // Data is used only when data is absent.
  auto c = MustSettled(R"({"Data":{"betList":[{"Id":"z"}]}})");
  EXPECT_EQ(c.Rows[0].OrderNo, "z");
  // A present but null data is not replaced by Data, and with no list elsewhere the parse reports
  // an unknown structure.
  auto d = betchecked::ParseGetBetCheckedJSON(R"({"data":null,"Data":{"betList":[]}})");
  EXPECT_EQ(d.err.message(), "未识别 getBetChecked 数据结构");
}

TEST(BetCheckedParse, FieldPicking) {
  struct Case {
    const char* bet;
    int col;
    const char* want;
  } cases[] = {
      {R"({"orderno":"lower"})", 0, "lower"},
      {R"({"OrderNo":"","BetNo":"B1","Pan":"A"})", 0, ""},  // the first name present decides
      {R"({"BillNo":"B2"})", 0, "B2"},
      {R"({"单号":"B3"})", 0, "B3"},
      {R"({"MidType":"大小","DisplayName":"大","Odds":2})", 3, "大小 大@2"},
      {R"({"DisplayName":"大","Odds":2})", 3, "大@2"},
      {R"({"Odds":2})", 3, "2"},
      {R"({"Name":"大","Id":1})", 3, ""},
      {R"({"BetContent":"  ","BigType":"和值","Name":"10","Odds":"9.5"})", 3, "和值 10@9.5"},
      {R"({"Content":{"a":1}})", 3, R"({"a":1})"},
      {R"({"BettingAmount":100})", 5, "100"},
      {R"({"BettingAmount":12.5})", 5, "12.5"},
      {R"({"BettingAmount":true})", 5, "1"},
      {R"({"Money":false})", 5, "0"},
      {R"({"期数":"20240506"})", 2, "20240506"},
      {R"({"Yinkui":" -5 "})", 7, "-5"},
  };
  // Each bet is wrapped in a one-element betList and read back by row 0 and column index: 0 order
  // number, 2 issue, 3 content, 5 amount, 7 result.
  for (const auto& c : cases) {
    std::string body = std::string(R"({"betList":[)") + c.bet + "]}";
    auto r = MustSettled(body);
    ASSERT_EQ(r.Rows.size(), 2u) << body;
    // For column 3 a blank BetContent is passed over, and the type name and DisplayName or Name
    // are joined and @odds appended. A lone Odds gives just the odds, Name without Odds gives
    // nothing, and an object Content is written as JSON.
    EXPECT_EQ(betchecked::Value(r.Rows, 0, c.col), c.want) << body;
  }
}

// An empty body, or one holding only whitespace and one byte order mark, is reported as empty. A
// second mark after whitespace is left in place and breaks the JSON parse. Arrays and bare numbers
// also fail at the parse step, while null parses but holds no list.
TEST(BetCheckedParse, Failures) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"", "响应为空"},
      {"\xEF\xBB\xBF  ", "响应为空"},
      {"\xEF\xBB\xBF \xEF\xBB\xBF{}", "解析 JSON: "},
      {"[]", "解析 JSON: "},
      {"<html>", "解析 JSON: "},
      {"42", "解析 JSON: "},
      {"null", "未识别 getBetChecked 数据结构"},
      {R"({"data":{"list":[]}})", "未识别 getBetChecked 数据结构"},
      {R"({"data":{"betList":null}})", "未识别 getBetChecked 数据结构"},
  };
  for (const auto& c : cases) {
    auto r = betchecked::ParseGetBetCheckedJSON(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    // Only the prefix is compared, since parse errors append the JSON parser's own text after it.
    EXPECT_TRUE(r.err.message().starts_with(c.want)) << c.body << " -> " << r.err.message();
  }
  auto u = unsettled::ParseGetUncheckBetListJSON(R"({"x":1})");
  EXPECT_EQ(u.err.message(), "未识别 getUncheckBetList 数据结构");
  // A leading byte order mark alone does not stop a valid body from parsing.
  EXPECT_TRUE(betchecked::ParseGetBetCheckedJSON("\xEF\xBB\xBF{\"betList\":[]}").ok());
}

TEST(UnsettledParse, TypeRebateAndWinColumns) {
  // The unsettled parser puts LotteryType or GameType in the issue column, ReturnValue or
  // reportPoint in the rebate column, and MayWinAmount or Profit in the result column. It ignores
  // Result.
  auto r = MustUnsettled(R"({"data":{"betList":[
      {"OrderNo":"U1","LotteryType":"JND282","ReturnValue":"1.2","MayWinAmount":"198","Result":"ignored"},
      {"OrderNo":"U2","GameType":"PC28","reportPoint":0.8,"Profit":5}],
    "sum":{"count":2,"TotalBet":"300","sumPoint":"2","TotalEarn":"396"}}})");
  ASSERT_EQ(r.Rows.size(), 3u);
  EXPECT_EQ(r.Rows[0].Issue, "JND282");
  EXPECT_EQ(r.Rows[0].RebatePct, "1.2");
  EXPECT_EQ(r.Rows[0].Result, "198");
  EXPECT_EQ(r.Rows[1].Issue, "PC28");
  EXPECT_EQ(r.Rows[1].RebatePct, "0.8");
  EXPECT_EQ(r.Rows[1].Result, "5");
  // Its summary reads count, TotalBet, sumPoint and TotalEarn for the count text, amount, rebate
  // and result.
  EXPECT_EQ(r.Rows[2].Pan, "累计：2 笔");
  EXPECT_EQ(r.Rows[2].BetAmt, "300");
  EXPECT_EQ(r.Rows[2].RebatePct, "2");
  EXPECT_EQ(r.Rows[2].Result, "396");
}

TEST(UnsettledParse, SummaryWinFallsBackToExactKeys) {
  struct Case {
    const char* sum;
    const char* want;
  } cases[] = {
      {R"({"totalWinAmount":"10"})", "10"},
      // The picked name is present but blank: the exact keys are tried in turn.
      {R"({"totalWinAmount":"","totalResult":"7"})", "7"},
      {R"({"TOTALWINAMOUNT":"","Result":"3"})", "3"},
      {R"({"totalWinAmount":""})", "0"},
      {R"({})", "0"},
  };
  // totalWinAmount is matched in any case; when it is blank, totalResult or Result is tried with
  // exact spelling, and 0 is used when none has a value.
  for (const auto& c : cases) {
    auto r = MustUnsettled(std::string(R"({"betList":[],"sum":)") + c.sum + "}");
    EXPECT_EQ(r.Rows.back().Result, c.want) << c.sum;
  }
}

TEST(BetListValue, OutOfRange) {
  auto r = MustSettled(R"({"betList":[{"OrderNo":"A","Result":"1"}]})");
  EXPECT_EQ(betchecked::Value(r.Rows, 0, 0), "A");
  EXPECT_EQ(betchecked::Value(r.Rows, 0, 7), "1");
  // Columns outside 0 to 7 return an empty text, as does a negative column.
  EXPECT_EQ(betchecked::Value(r.Rows, 0, 8), "");
  EXPECT_EQ(betchecked::Value(r.Rows, 0, -1), "");
  // Row 2 lies past the bet and summary rows.
  EXPECT_EQ(betchecked::Value(r.Rows, 2, 0), "");
  // unsettled::Value also returns empty for a negative row.
  EXPECT_EQ(unsettled::Value(r.Rows, -1, 0), "");
}

}  // namespace
}  // namespace vo28::siterows
