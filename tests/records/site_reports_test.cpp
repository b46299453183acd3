// Against the loopback member site: the draw back-fill of simulated records and the three
// report queries with their paging.
#include <gtest/gtest.h>

#include "kit/fake_site.h"
#include "kit/fake_site_member_ops.h"
#include "records/backfill.h"
#include "records/report_queries.h"
#include "records/sim_records.h"
#include "records/stats_window.h"
#include "records_testing.h"

namespace vo28::records {
namespace {

using testkit::FakeMemberSite;
using testkit::FakeSite;

// Builds a one-row Lotteryresult answer in the site's shape, with the issue and result pasted into
// the JSON as they are, so callers pass only digits and commas.
std::string drawList(const std::string& issue, const std::string& result) {
  return R"({"State":1,"Rows":[{"Installments":")" + issue + R"(","OpenResult":")" + result +
         R"(","OpenTime":"2026-12-13 12:00:00"}]})";
}

class SiteReportsTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    // 10:00 Beijing on 2026-12-13.
    clock_.SetWall(WallTime{} + std::chrono::seconds(parseUTCText("2026-12-13 02:00:00").value()));
    // The back-fill settles through this same SimRecords object, so it writes into the
    // sim_bet_records rows that the helpers create.
    sim_ = std::make_unique<SimRecords>(db_.get(), host_);
    backfill_ = std::make_unique<DrawBackfill>(db_.get(), accounts_.get(), draws_.get(), sim_.get(), host_, clock_);
    // Reports get a factory that builds a site client from each account's proxy and URL. They send
    // their log lines to host_, so tests can search them with LogHas.
    reports_ = std::make_unique<ReportQueries>(
        accounts_.get(), [](const model::Account& a) { return api::NewSiteClient(a.Proxy, "", "", a.URL); },
        [this](const std::string& l) { host_.logf(l); });
  }
  // Creates an idle account pointed at the fake site, carrying the token the fake accepts as a
  // live session.
  std::int64_t liveAccount(const std::string& env = "sim") {
    return addAccount(env, "idle", site_.URL(), FakeMemberSite::kLiveToken);
  }
  // Keeps the fake site's recorded requests whose path matches exactly, in the order they were
  // made.
  std::vector<testkit::RecordedRequest> requestsTo(const std::string& path) {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : site_.Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  // Returns an empty string while a record is pending, and its settled hit text otherwise.
  std::string hit(std::int64_t id, const std::string& issue) {
    return q("SELECT hit_status FROM sim_bet_records WHERE account_id = " + std::to_string(id) + " AND issue = '" +
             issue + "'");
  }

  // site_ must be declared before fake_, which is built from it, because members are constructed
  // in declaration order.
  FakeSite site_;
  FakeMemberSite fake_{site_};
  std::unique_ptr<SimRecords> sim_;
  std::unique_ptr<DrawBackfill> backfill_;
  std::unique_ptr<ReportQueries> reports_;
};

TEST_F(SiteReportsTest, BackfillFetchesDaysUntilEveryPendingIssueIsDrawn) {
  const auto id = liveAccount();
  // The pending record was made a day before the pinned clock.
  simRecord(id, "5000", "DX1", "10", "", "0", "2026-12-12 10:00:00");
  // Today's list lacks the issue, yesterday's has it.
  fake_.Queue("/ResultHistory/Lotteryresult", {200, drawList("5001", "1,1,1")});
  fake_.Queue("/ResultHistory/Lotteryresult", {200, drawList("5000", "9,9,9")});
  backfill_->scheduleSimRecordsBackgroundSync(id, "JND282");
  auto reqs = requestsTo("/ResultHistory/Lotteryresult");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[0].query.find("lotteryTime=2026-12-13"), std::string::npos);
  EXPECT_NE(reqs[1].query.find("lotteryTime=2026-12-12"), std::string::npos);
  // Draw requests carry the account's token in the Cookie header.
  EXPECT_NE(reqs[0].Header("Cookie").find(std::string("token=") + FakeMemberSite::kLiveToken), std::string::npos);
  EXPECT_EQ(hit(id, "5000"), "中");
  // The finished pass is reported once to the host's latest-sync counter and names the account in
  // synced.
  EXPECT_EQ(host_.latestSyncs.load(), 1);
  EXPECT_EQ(host_.synced, std::vector<std::int64_t>{id});

  // Within 25 s of that start no second pass; 30 s later one.
  simRecord(id, "4000", "DX1", "10", "", "0", "2026-12-01 10:00:00");
  site_.ClearRequests();
  clock_.Advance(std::chrono::seconds(20));
  // Twenty seconds after the first start no new task is added; thirty seconds after, one is.
  backfill_->scheduleSimRecordsBackgroundSync(id, "JND282");
  EXPECT_EQ(host_.tasks.load(), 1);
  clock_.Advance(std::chrono::seconds(10));
  backfill_->scheduleSimRecordsBackgroundSync(id, "JND282");
  EXPECT_EQ(host_.tasks.load(), 2);
  // Too old a record: the seven days are asked for and it stays pending.
  EXPECT_EQ(requestsTo("/ResultHistory/Lotteryresult").size(), 7u);
  EXPECT_EQ(hit(id, "4000"), "");
}

TEST_F(SiteReportsTest, BackfillAsksNothingWhenDrawnOrWithoutSession) {
  const auto id = liveAccount();
  simRecord(id, "6000", "DX2", "10", "", "0", "2026-12-13 01:00:00");
  draw(id, "6000", "1,2,3");
  // The draw is already stored, so the pass settles from it and asks the site nothing.
  backfill_->runPass(ctx_, id, "JND282");
  EXPECT_TRUE(requestsTo("/ResultHistory/Lotteryresult").empty());
  EXPECT_EQ(hit(id, "6000"), "中");

  const int syncs = host_.latestSyncs.load();
  const auto bare = addAccount("sim", "idle", site_.URL());
  simRecord(bare, "6001", "DX2", "10", "", "0", "2026-12-13 01:00:00");
  draw(bare, "6001", "9,9,9");
  simRecord(bare, "6002", "DX2", "10", "", "0", "2026-12-13 01:00:00");
  // Without a token the pass sends no request and reports no sync. It still settles 6001 from its
  // stored 9,9,9 draw as a loss on DX2, while 6002 stays pending.
  backfill_->runPass(ctx_, bare, "JND282");
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_EQ(host_.latestSyncs.load(), syncs);
  EXPECT_EQ(hit(bare, "6001"), "挂");
  EXPECT_EQ(hit(bare, "6002"), "");
}

TEST_F(SiteReportsTest, HistoryReportQueriesTheRangeAndReportsFailures) {
  const auto id = liveAccount("real");
  fake_.Queue("/BettingList/HistoryBetLists",
              {200, R"({"code":0,"data":[{"betList":[{"Date":"2026-12-01","BetCount":3,"BettingAmount":30,)"
                    R"("EffectAmount":29.5,"ReturnAmount":0.3,"Result":-5}],"sum":{"count":3,"Result":"-5"}}]})"});
  // Lottery type index 0 sends an empty lotteryType, and index 2 sends JND282, as the second query
  // below shows.
  auto out = reports_->runHistoryReportQuery(ctx_, id, "2026-12-01", "2026-12-13", 0);
  ASSERT_FALSE(out.box) << out.box->text;
  // The answer's single day entry comes out as two parsed rows, and the first one carries that
  // day's date.
  ASSERT_EQ(out.rows.size(), 2u);
  EXPECT_EQ(out.rows[0].Date, "2026-12-01");
  auto reqs = requestsTo("/BettingList/HistoryBetLists");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find("lotteryType=&"), std::string::npos) << reqs[0].body;
  EXPECT_NE(reqs[0].body.find("startDate=2026-12-01"), std::string::npos);
  EXPECT_NE(reqs[0].body.find("endDate=2026-12-13"), std::string::npos);
  // The Referer is the site root with a trailing slash.
  EXPECT_EQ(reqs[0].Header("Referer"), site_.URL() + "/");
  EXPECT_TRUE(host_.LogHas("HistoryBetLists 请求 POST "));
  EXPECT_TRUE(host_.LogHas("HistoryBetLists 已解析 2 行"));
  auto web = reports_->runHistoryReportQuery(ctx_, id, "2026-12-01", "2026-12-13", 2);
  EXPECT_NE(requestsTo("/BettingList/HistoryBetLists").back().body.find("lotteryType=JND282"), std::string::npos);
  ASSERT_TRUE(web.box);  // the fake's empty answer has no rows
  EXPECT_EQ(web.box->title, "解析失败");

  exec("UPDATE accounts SET token = 'expired' WHERE id = " + std::to_string(id));
  // For a token the fake no longer accepts, the site still answers HTTP 200, but with a body the
  // report can't parse. The box reports this and the body is logged.
  auto login = reports_->runHistoryReportQuery(ctx_, id, "2026-12-01", "2026-12-13", 0);
  ASSERT_TRUE(login.box);
  EXPECT_EQ(login.box->title, "无法解析报表");
  EXPECT_TRUE(host_.LogHas("HistoryBetLists 返回 HTTP 200 body="));

  const auto never = addAccount("real", "idle", site_.URL());
  site_.ClearRequests();
  // An account without a token is refused before any request is made, and blank and malformed URLs
  // each get their own message.
  auto none = reports_->runHistoryReportQuery(ctx_, never, "2026-12-01", "2026-12-13", 0);
  ASSERT_TRUE(none.box);
  EXPECT_EQ(none.box->text, "请先连接账号后再查询报表（需要 Cookie）。");
  EXPECT_TRUE(site_.Requests().empty());
  const auto noURL = addAccount("real", "idle", " ");
  EXPECT_EQ(reports_->runHistoryReportQuery(ctx_, noURL, "a", "b", 0).box->text, "该账号未配置 URL。");
  const auto badURL = addAccount("real", "idle", "not a url", "t");
  EXPECT_EQ(reports_->runHistoryReportQuery(ctx_, badURL, "a", "b", 0).box->text, "URL 格式不正确。");
}

// Builds a getBetChecked answer with the total, the start index, an echoed rows of 100 and n bets
// for one issue, numbered from start.
std::string settledPage(int total, int start, int n) {
  std::string list;
  for (int i = 0; i < n; ++i) {
    list += (i ? "," : "") + std::string(R"({"OrderNo":"N)") + std::to_string(start + i) +
            R"(","Installments":"3001","PlaceBetContent":"大","BettingAmount":10,"Result":9.8})";
  }
  return R"({"code":0,"data":{"totalCount":)" + std::to_string(total) + R"(,"startIndex":)" + std::to_string(start) +
         R"(,"rows":100,"betList":[)" + list + R"(],"sum":{"sumBetCount":1}}})";
}

TEST_F(SiteReportsTest, SettledPagesLearnTheSitesPageSize) {
  const auto id = liveAccount("real");
  SettledPaging paging;
  // A fresh pager knows no total yet, so neither next nor last can move.
  EXPECT_FALSE(paging.next());
  EXPECT_FALSE(paging.last());
  fake_.Queue("/BettingList/getBetChecked", {200, settledPage(40, 0, 15)});
  auto out = reports_->runSettledBetQuery(ctx_, id, paging.startIndex);
  ASSERT_FALSE(out.box) << out.box->text;
  std::int64_t onPage = 0;
  // The site returned 15 rows for a request of 100. takeAnswer reports this once and steps by 15
  // from then on, while requests keep asking for 100.
  auto learned = paging.takeAnswer(out.result, onPage);
  EXPECT_EQ(onPage, 15);
  ASSERT_TRUE(learned);
  EXPECT_EQ(*learned, "今日已结: 站点每页只返回 15 行（请求 100），翻页步长按 15 走");
  EXPECT_EQ(paging.pageLabel(onPage), "共 40 笔 · 当前 1-15 · 每页 100");
  ASSERT_TRUE(paging.next());
  EXPECT_EQ(paging.startIndex, 15);
  fake_.Queue("/BettingList/getBetChecked", {200, settledPage(40, 15, 15)});
  out = reports_->runSettledBetQuery(ctx_, id, paging.startIndex);
  EXPECT_FALSE(paging.takeAnswer(out.result, onPage));  // learned once
  EXPECT_EQ(paging.pageLabel(onPage), "共 40 笔 · 当前 16-30 · 每页 100");
  auto reqs = requestsTo("/BettingList/getBetChecked");
  EXPECT_NE(reqs.back().body.find("startIndex=15"), std::string::npos);
  EXPECT_NE(reqs.back().body.find("rows=100"), std::string::npos);
  EXPECT_EQ(reqs.back().Header("Referer"), site_.URL() + "/BettingList/CheckedBetting");
  EXPECT_NE(reqs.back().Header("Cookie").find("listSeen=1"), std::string::npos);  // the priming page's cookie
  // The last, shorter page keeps the step.
  ASSERT_TRUE(paging.last());
  EXPECT_EQ(paging.startIndex, 30);
  fake_.Queue("/BettingList/getBetChecked", {200, settledPage(40, 30, 10)});
  out = reports_->runSettledBetQuery(ctx_, id, paging.startIndex);
  paging.takeAnswer(out.result, onPage);
  // The shorter final page of 10 rows does not shrink the learned step.
  EXPECT_EQ(paging.step(), 15);
  paging.home();
  // prev from the first page stays at 0.
  paging.prev();
  EXPECT_EQ(paging.startIndex, 0);
  // An empty list: the no-data row and the summary; 0 rows on the page.
  fake_.Queue("/BettingList/getBetChecked", {200, settledPage(0, 0, 0)});
  out = reports_->runSettledBetQuery(ctx_, id, 0);
  ASSERT_FALSE(out.box);
  paging.takeAnswer(out.result, onPage);
  EXPECT_EQ(onPage, 0);
  EXPECT_EQ(paging.pageLabel(onPage), "共 0 笔");
  // An HTML error page yields a box whose text includes what the site sent.
  fake_.Queue("/BettingList/getBetChecked", {200, "<html>出错啦</html>", {}, "text/html"});
  out = reports_->runSettledBetQuery(ctx_, id, 0);
  ASSERT_TRUE(out.box);
  EXPECT_EQ(out.box->title, "无法解析数据");
  EXPECT_NE(out.box->text.find("出错啦"), std::string::npos);
}

TEST_F(SiteReportsTest, UnsettledPagesStepByFifteen) {
  const auto id = liveAccount("real");
  // Unsettled queries ask for 15 rows at a time, and they load the UncheckBetList page once, which
  // is also the Referer.
  fake_.Queue("/BettingList/getUncheckBetList", {200, settledPage(31, 15, 15)});
  auto out = reports_->runUnsettledBetQuery(ctx_, id, 15);
  ASSERT_FALSE(out.box) << out.box->text;
  auto reqs = requestsTo("/BettingList/getUncheckBetList");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(reqs[0].body.find("startIndex=15"), std::string::npos);
  EXPECT_NE(reqs[0].body.find("rows=15"), std::string::npos);
  EXPECT_EQ(reqs[0].Header("Referer"), site_.URL() + "/BettingList/UncheckBetList");
  EXPECT_EQ(requestsTo("/BettingList/UncheckBetList").size(), 1u);
  // With 31 bets and a step of 15, last lands on 30, the page holding bet 31, and next cannot move
  // from there. From 15, next reaches 30.
  UnsettledPaging p;
  p.totalCount = 31;
  ASSERT_TRUE(p.last());
  EXPECT_EQ(p.startIndex, 30);
  EXPECT_FALSE(p.next());
  p.startIndex = 15;
  ASSERT_TRUE(p.next());
  EXPECT_EQ(p.startIndex, 30);
  p.home();
  p.prev();
  EXPECT_EQ(p.startIndex, 0);
}

}  // namespace
}  // namespace vo28::records
