// Quota, current issue, draw results, bet lists, the place-bet page, odds and confirm bet
// against the fake member site over loopback: the request on the wire and each answer shape.
#include <gtest/gtest.h>

#include "api/betlist_request.h"
#include "api/member_queries.h"
#include "api/placebet.h"
#include "kit/fake_site_member_ops.h"

namespace vo28::api {
namespace {

using testkit::FakeMemberSite;
using testkit::FakeSite;

class MemberRequests : public ::testing::Test {
 protected:
  // Builds the options every request here uses. The cookie header is made from the live token and
  // "bm", which goes out as "token=tok-live-1; __cf_bm=bm". An empty referer falls back to the
  // site root with a trailing slash, and the last field is the site URL, which later shows up as
  // the Origin header.
  RequestOptions opts(std::string referer = "") {
    return RequestOptions{CookieHeader(FakeMemberSite::kLiveToken, "bm"), std::string(defaultUserAgent),
                          referer.empty() ? fake.URL() + "/" : referer, fake.URL()};
  }
  // Expects exactly one recorded request and returns the last one. If nothing was recorded it
  // returns an empty record, so the checks that follow fail instead of calling back() on an empty
  // vector.
  testkit::RecordedRequest only() {
    auto reqs = site.Requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? testkit::RecordedRequest{} : reqs.back();
  }

  // Members are built in declaration order, so `site` exists before `fake{site}` takes it. Moving
  // `fake` above `site` would hand it an unbuilt object.
  FakeSite site;
  FakeMemberSite fake{site};
  Client client = NewClient();
  Context ctx = Context::Background();
};

TEST_F(MemberRequests, QuotaCurrentIssueAndDrawResults) {
  // The trailing slash on the base and the spaces around the type are both accepted. For this
  // quota call the spaces are not trimmed, and they are sent as '+'.
  auto q = QueryResult(client, ctx, fake.URL() + "/", " JND282 ", opts());
  ASSERT_TRUE(q.ok()) << q.err.message();
  EXPECT_EQ(q.value.status, 200);
  EXPECT_TRUE(businessResponseOK(q.value.body));
  auto req = only();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/PlaceBet/QueryResult");
  EXPECT_EQ(req.query, "lotteryType=+JND282+");  // the quota query sends the type as given
  EXPECT_EQ(req.Header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(req.Header("Accept"), "application/json, text/javascript, */*; q=0.01");
  EXPECT_EQ(req.Header("Cookie"), "token=tok-live-1; __cf_bm=bm");

  site.ClearRequests();
  // Unlike the quota query, the current-issue query trims the type.
  auto ci = GetCurrentInstall(client, ctx, fake.URL(), " JND282 ", opts());
  ASSERT_TRUE(ci.ok());
  EXPECT_EQ(only().query, "lotteryType=JND282");
  auto parsed = ParseCurrentInstallJSON(ci.value.body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value.Installments, "3301234");
  EXPECT_EQ(parsed.value.PreInstallments, "3301233");
  EXPECT_EQ(parsed.value.CloseTimeStamp, 45);

  site.ClearRequests();
  // The date and the type are both trimmed. As in every expected query and form body here, the
  // keys appear in sorted order.
  auto lr = LotteryResult(client, ctx, fake.URL(), " JND282 ", " 2026-12-14 ", opts());
  ASSERT_TRUE(lr.ok());
  auto d = only();
  EXPECT_EQ(d.path, "/ResultHistory/Lotteryresult");
  EXPECT_EQ(d.query, "lotteryTime=2026-12-14&lotterytype=JND282");
  EXPECT_NE(lr.value.body.find("2026-12-14 12:00:00"), std::string::npos);

  site.ClearRequests();
  EXPECT_FALSE(QueryResult(client, ctx, "http://[::1", "JND282", opts()).ok());
  EXPECT_TRUE(site.Requests().empty());
}

// Every mode is a completed HTTP exchange, so ok() holds even for a 502. Only the body check tells
// the live mode apart from the others.
TEST_F(MemberRequests, QuotaFailureAnswersAreAnswersNotErrors) {
  struct Case { FakeMemberSite::Quota mode; int status; bool live; };
  for (const auto& c : std::vector<Case>{{FakeMemberSite::Quota::LoginPage, 200, false},
                                         {FakeMemberSite::Quota::Expired, 200, false},
                                         {FakeMemberSite::Quota::ServerError, 502, false},
                                         {FakeMemberSite::Quota::Live, 200, true}}) {
    fake.SetQuota(c.mode);
    auto q = QueryResult(client, ctx, fake.URL(), "JND282", opts());
    ASSERT_TRUE(q.ok()) << q.err.message();
    EXPECT_EQ(q.value.status, c.status);
    EXPECT_EQ(businessResponseOK(q.value.body), c.live);
  }
  // A login page served as the current issue still arrives, but it does not parse as the issue
  // JSON.
  fake.SetCurrentInstall("<html>请登录</html>");
  auto ci = GetCurrentInstall(client, ctx, fake.URL(), "JND282", opts());
  ASSERT_TRUE(ci.ok());
  EXPECT_FALSE(ParseCurrentInstallJSON(ci.value.body).ok());
}

TEST_F(MemberRequests, BetListsOnTheWire) {
  const std::string checkedPage = fake.URL() + "/BettingList/CheckedBetting";
  // The checked-list page is opened first, with a padded base, and the list page itself is the
  // referer. Its cookie must be in the jar before the post.
  PrimeCheckedBettingPage(client, ctx, " " + fake.URL() + "/ ", opts(checkedPage));
  auto r = GetBetChecked(client, ctx, fake.URL() + "/", "", "", 0, 0, opts(checkedPage));
  ASSERT_TRUE(r.ok()) << r.err.message();
  auto reqs = site.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method + " " + reqs[0].path, "GET /BettingList/CheckedBetting");
  EXPECT_EQ(reqs[1].method + " " + reqs[1].path, "POST /BettingList/getBetChecked");
  EXPECT_EQ(reqs[1].body, "installNo=&lotterytype=&rows=15&sort=asc&startIndex=0");
  for (const auto& q : reqs) {
    EXPECT_EQ(q.Header("Sec-Fetch-Mode"), "cors");
    EXPECT_EQ(q.Header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6");
    EXPECT_EQ(q.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(q.Header("Pragma"), "no-cache");
    EXPECT_EQ(q.Header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(q.Header("Referer"), checkedPage);
  }
  EXPECT_EQ(reqs[1].Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
  // The cookie the list page set travels with the post.
  EXPECT_NE(reqs[1].Header("Cookie").find("listSeen=1"), std::string::npos);

  site.ClearRequests();
  PrimeUncheckBetListPage(client, ctx, fake.URL(), opts());
  // The issue is trimmed. The two numbers are start index then rows: 15 becomes startIndex=15 and
  // 100 becomes rows=100.
  ASSERT_TRUE(GetUncheckBetList(client, ctx, fake.URL(), " 3301234 ", 15, 100, opts()).ok());
  reqs = site.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/BettingList/UncheckBetList");
  EXPECT_EQ(reqs[1].path, "/BettingList/getUncheckBetList");
  EXPECT_EQ(reqs[1].body, "installNo=3301234&rows=100&sort=asc&startIndex=15");

  site.ClearRequests();
  ASSERT_TRUE(HistoryBetLists(client, ctx, fake.URL(), "JND282", "2026-12-01", "2026-12-14", opts()).ok());
  auto h = only();
  EXPECT_EQ(h.path, "/BettingList/HistoryBetLists");
  EXPECT_EQ(h.body, "endDate=2026-12-14&lotteryType=JND282&rows=15&sort=asc&startDate=2026-12-01");
  // History lists send no Sec-Fetch-Mode, unlike the checked and unchecked lists, but they are
  // still XHR requests.
  EXPECT_FALSE(h.HasHeader("Sec-Fetch-Mode"));
  EXPECT_EQ(h.Header("X-Requested-With"), "XMLHttpRequest");

  // A base that does not parse: each family's error and nothing on the wire.
  site.ClearRequests();
  EXPECT_EQ(GetBetChecked(client, ctx, "http://[::1", "", "", 0, 0, opts()).err.message(),
            "invalid base URL for GetBetChecked");
  EXPECT_EQ(GetUncheckBetList(client, ctx, "http://[::1", "", 0, 0, opts()).err.message(),
            "invalid base URL for GetUncheckBetList");
  EXPECT_EQ(HistoryBetLists(client, ctx, "http://[::1", "", "", "", opts()).err.message(),
            "invalid base URL for HistoryBetLists");
  // Priming with an unparsable base returns nothing to check here. The only observable effect is
  // that no request is recorded.
  PrimeCheckedBettingPage(client, ctx, "http://[::1", opts());
  EXPECT_TRUE(site.Requests().empty());
}

TEST(BetListForms, SummariesAndEndpoints) {
  EXPECT_EQ(GetBetCheckedEndpoint(" https://s.example.com/ "), "https://s.example.com/BettingList/getBetChecked");
  EXPECT_EQ(GetBetCheckedRequestSummary("https://s.example.com", "JND282", "33", 0, 0),
            "https://s.example.com/BettingList/getBetChecked body=installNo=33&lotterytype=JND282&rows=0&sort=asc&startIndex=0");
  EXPECT_EQ(GetUncheckBetListRequestSummary("https://s.example.com//", "", 30, 15),
            "https://s.example.com/BettingList/getUncheckBetList body=installNo=&rows=15&sort=asc&startIndex=30");
  EXPECT_EQ(HistoryBetListsRequestSummary("https://s.example.com", " X ", "2026-12-01", "2026-12-02"),
            "https://s.example.com/BettingList/HistoryBetLists body=endDate=2026-12-02&lotteryType=X&rows=15&sort=asc&startDate=2026-12-01");
  // An unparsable base yields an empty endpoint and an empty summary rather than an error.
  EXPECT_EQ(GetBetCheckedEndpoint("http://[::1"), "");
  EXPECT_EQ(GetBetCheckedRequestSummary("http://[::1", "", "", 0, 0), "");
}

TEST_F(MemberRequests, PlaceBetPageAndOdds) {
  // The pk argument " b " is trimmed and upper-cased to pk=B, and page=zsp is always added. This
  // page load is a plain navigation, so it carries no X-Requested-With.
  auto page = OpenPlaceBetIndex(client, ctx, fake.URL() + "/", "JND282", " b ", opts());
  ASSERT_TRUE(page.ok()) << page.err.message();
  auto p = only();
  EXPECT_EQ(p.path, "/PlaceBet/Index");
  EXPECT_EQ(p.query, "lotteryType=JND282&page=zsp&pk=B");
  EXPECT_FALSE(p.HasHeader("X-Requested-With"));
  EXPECT_EQ(ParsePlaceBetGameType(page.value.body), "GA");

  // The odds post uses the index page URL as its referer, built from the same type and pk as the
  // page opened above.
  const std::string referer = PlaceBetIndexPageURL(fake.URL(), "JND282", "b");
  for (auto shape : {FakeMemberSite::Odds::Array, FakeMemberSite::Odds::NestedObject}) {
    site.ClearRequests();
    fake.SetOdds(shape);
    // The type passed here is blank, yet the query and the body both carry JND282. The lower-case
    // "b" is sent as oddstype=B.
    auto odds = PlaceBetLoadData(client, ctx, fake.URL(), DefaultPlaceBetLoadDataRequest(" ", "b", "3301234"),
                                 opts(referer));
    ASSERT_TRUE(odds.ok()) << odds.err.message();
    auto o = only();
    EXPECT_EQ(o.method, "POST");
    EXPECT_EQ(o.path, "/PlaceBet/Loaddata");
    EXPECT_EQ(o.query, "lotteryType=JND282");
    EXPECT_EQ(o.body,
              "install=3301234&itype=-1&lotteryType=JND282&midCode=HZ%2CDX%2CDS%2CZH%2CSB%2CTMBS%2CJDX%2CBZ&oddstype=B");
    EXPECT_EQ(o.Header("Referer"), referer);
    EXPECT_EQ(o.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(o.Header("X-Requested-With"), "XMLHttpRequest");
    auto rows = ParsePlaceBetOddsRows(odds.value.body);
    ASSERT_TRUE(rows.ok());
    std::vector<std::string> codes;
    for (const auto& r : rows.value) codes.push_back(r.KeyCode + "=" + r.Odds);
    if (shape == FakeMemberSite::Odds::Array) {
      EXPECT_EQ(codes, (std::vector<std::string>{"DX1=1.98", "DX2=1.97", "ZH7=4.2"}));  // "Odds" is no code
    } else {
      EXPECT_EQ(codes, (std::vector<std::string>{"HZ1=800", "HZ14=13.5", "DS3=1.99"}));
    }
  }
}

TEST_F(MemberRequests, ConfirmBetAnswers) {
  // The order has two bet lines, each an amount, a key code and odds. The first field is left
  // empty and prompt is false.
  ConfirmBetRequest order{"", "1765700000000000000", false, "GA", {{"10", "DX1", "1.98"}, {"5", "ZH7", "4.2"}}};
  struct Case {
    FakeMemberSite::Confirm mode;
    bool success;
    std::int64_t code;
    std::size_t acceptedOdds;
  };
  // Only Success gives success with code 1 and both odds accepted. OddsChanged fails with code 5,
  // and every other mode fails with code 0 and no accepted odds.
  for (const auto& c : std::vector<Case>{{FakeMemberSite::Confirm::Success, true, 1, 2},
                                         {FakeMemberSite::Confirm::OddsChanged, false, 5, 0},
                                         {FakeMemberSite::Confirm::Refused, false, 0, 0},
                                         {FakeMemberSite::Confirm::Empty, false, 0, 0},
                                         {FakeMemberSite::Confirm::LoginPage, false, 0, 0},
                                         {FakeMemberSite::Confirm::Expired, false, 0, 0},
                                         {FakeMemberSite::Confirm::ServerError, false, 0, 0}}) {
    site.ClearRequests();
    fake.SetConfirm(c.mode);
    auto r = PlaceBetConfirmBet(client, ctx, fake.URL(), order, opts());
    ASSERT_TRUE(r.ok()) << r.err.message();
    auto res = ParseConfirmBetResult(r.value.body);
    EXPECT_EQ(res.Success, c.success) << static_cast<int>(c.mode) << " " << r.value.body;
    EXPECT_EQ(res.Code, c.code) << static_cast<int>(c.mode);
    EXPECT_EQ(ParseConfirmBetAcceptedOdds(r.value.body).size(), c.acceptedOdds);
    // An empty answer still parses, and its message is filled with a fixed text instead of being
    // left blank.
    if (c.mode == FakeMemberSite::Confirm::Empty) EXPECT_EQ(res.Message, "接口返回为空");
  }
  auto req = only();
  EXPECT_EQ(req.path, "/PlaceBet/Confirmbet");
  EXPECT_EQ(req.query, "lotteryType=JND282");
  // Each bet line becomes betdata[i][Field] with the brackets encoded as %5B and %5D. Lines are
  // indexed from 0 in order, and no type was given but lotteryType=JND282 is still sent.
  EXPECT_EQ(req.body,
            "betNum=1765700000000000000&betdata%5B0%5D%5BAmount%5D=10&betdata%5B0%5D%5BKeyCode%5D=DX1&"
            "betdata%5B0%5D%5BOdds%5D=1.98&betdata%5B1%5D%5BAmount%5D=5&betdata%5B1%5D%5BKeyCode%5D=ZH7&"
            "betdata%5B1%5D%5BOdds%5D=4.2&gt=GA&lotteryType=JND282&prompt=false");
  EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(req.Header("X-Requested-With"), "XMLHttpRequest");
  // Origin comes from the last field of opts(), which is the site URL.
  EXPECT_EQ(req.Header("Origin"), fake.URL());
}

}  // namespace
}  // namespace vo28::api
