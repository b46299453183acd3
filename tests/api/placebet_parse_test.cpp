// The pure side of betting: page address, game type, the odds walk, the two forms and the
// readers of the confirm-bet answer.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/placebet.h"

namespace vo28::api {
namespace {

TEST(PlaceBetPage, IndexURLAndGameType) {
  EXPECT_EQ(PlaceBetIndexPageURL(" https://s.example.com// ", " JND282 ", " b "),
            "https://s.example.com/PlaceBet/Index?lotteryType=JND282&page=zsp&pk=B");
  EXPECT_EQ(PlaceBetIndexPageURL("::bad", "X", "a"), "::bad/PlaceBet/Index");

  EXPECT_EQ(ParsePlaceBetGameType("<script>var HK6gametype = ' ab ';</script>"), "AB");
  EXPECT_EQ(ParsePlaceBetGameType("<script>var hk6GameType=\"Zx9\";</script>"), "ZX9");
  EXPECT_EQ(ParsePlaceBetGameType("hk6GameType = 'abcde'"), "");
  EXPECT_EQ(ParsePlaceBetGameType(""), "");
  EXPECT_EQ(ParsePlaceBetGameType("no game type here"), "");
}

TEST(PlaceBetLoadDataForm, DefaultsAndOptionalKeys) {
  auto req = DefaultPlaceBetLoadDataRequest("  ", " b ", "  ");
  EXPECT_EQ(req.LotteryType, "JND282");
  EXPECT_EQ(req.OddsType, "B");
  EXPECT_EQ(req.Install, "");
  EXPECT_EQ(req.IType, "-1");
  EXPECT_EQ(req.MidCode, "HZ,DX,DS,ZH,SB,TMBS,JDX,BZ");
  EXPECT_EQ(placeBetLoadDataForm(req),
            "install=&itype=-1&lotteryType=JND282&midCode=HZ%2CDX%2CDS%2CZH%2CSB%2CTMBS%2CJDX%2CBZ&oddstype=B");

  PlaceBetLoadDataRequest single{" ", "-1", " ", "QH13,QHLM,LHH", "a", "330"};
  EXPECT_EQ(placeBetLoadDataForm(single),
            "install=330&itype=-1&lotteryType=JND282&oddstype=A&settingCode=QH13%2CQHLM%2CLHH");
}

TEST(ConfirmBetForm, TwelveItemsInByteOrder) {
  ConfirmBetRequest req;
  req.BetNum = "1700000000000000000";
  req.GT = " gA ";
  for (int i = 0; i < 12; ++i) req.BetData.push_back({" " + std::to_string(i + 1) + " ", "DX1", "1.98"});
  auto form = placeBetConfirmBetForm(req);
  std::vector<std::string> keys;
  for (std::size_t pos = 0; pos < form.size();) {
    auto amp = form.find('&', pos);
    auto pair = form.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    keys.push_back(pair.substr(0, pair.find('=')));
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  std::vector<std::string> want = {"betNum"};
  for (int i : {0, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    for (const char* f : {"Amount", "KeyCode", "Odds"}) want.push_back("betdata%5B" + std::to_string(i) + "%5D%5B" + f + "%5D");
  }
  for (const char* k : {"gt", "lotteryType", "prompt"}) want.push_back(k);
  EXPECT_EQ(keys, want);
  EXPECT_NE(form.find("betdata%5B10%5D%5BAmount%5D=11&"), std::string::npos);
  EXPECT_NE(form.find("gt=gA&lotteryType=JND282&prompt=false"), std::string::npos);

  EXPECT_EQ(ConfirmBetRequestJSON({"JND282", "1", true, "GA", {{"10", "DX1", "1.98"}}}),
            R"({"LotteryType":"JND282","BetNum":"1","Prompt":true,"GT":"GA","BetData":[{"Amount":"10","KeyCode":"DX1","Odds":"1.98"}]})");
}

TEST(OddsWalk, ShapesOfTheAnswer) {
  auto arr = ParsePlaceBetOddsRows(R"j([{"KeyCode":"DX1","Odds":1.98,"NameCN":"大(主)"},{"keyCode":"ZH7","odds":"4.2"}])j");
  ASSERT_TRUE(arr.ok());
  // The object's own member "Odds" is no key code of the site, so it adds no row; "KeyCode"
  // holding "DX1" is no price at all.
  std::vector<PlaceBetOddsRow> wantArr = {{"DX1", "大(主)", "1.98"}, {"ZH7", "大单", "4.2"}};
  EXPECT_EQ(arr.value, wantArr);

  auto nested = ParsePlaceBetOddsRows(
      R"({"State":1,"total":12,"data":{"HZ14":13.5,"HZ0":9,"HZ29":9,"HZx":9,"HZ28":11,"dx2":"1.97","B1QH3":9.8,"msg":2}})");
  ASSERT_TRUE(nested.ok());
  // The sums run from HZ1 to HZ28: HZ0 and HZ29 are no codes.
  std::vector<PlaceBetOddsRow> want = {
      {"HZ14", "和值13", "13.5"}, {"HZ28", "和值27", "11"}, {"DX2", "小", "1.97"}, {"B1QH3", "3", "9.8"}};
  EXPECT_EQ(nested.value, want);
}

TEST(OddsWalk, OnlyPositiveFiniteOddsAndSiteOrder) {
  auto r = ParsePlaceBetOddsRows(
      R"({"rows":[{"code":"BZ4","odd":"0"},{"code":"SB2","odd":"-1"},{"code":"SB3","odd":"abc"},{"code":"ZH8","odd":"2.1"},{"code":"ZH9","odd":"2.2"}],
          "LHH_L":1.9,"DX1":"DS3"})");
  ASSERT_TRUE(r.ok());
  std::vector<std::string> codes;
  for (const auto& row : r.value) codes.push_back(row.KeyCode);
  EXPECT_EQ(codes, (std::vector<std::string>{"ZH9", "ZH8", "LHH_L"}));

  EXPECT_FALSE(ParsePlaceBetOddsRows("").ok());
  EXPECT_FALSE(ParsePlaceBetOddsRows("{oops").ok());
  auto none = ParsePlaceBetOddsRows(R"({"msg":"nothing"})");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value.empty());
}

// Odds are kept only when the money code reads them as a price above 0 (it settles in
// ten-thousandths): a huge, vanishing or exponent-written price that reads as nothing or as 0
// would make a simulated win pay 0. Member names become codes only when they are the site's.
TEST(OddsWalk, OnlyOddsTheMoneyCodeReadsAndOnlyRealKeyCodes) {
  struct Case {
    const char* odds;
    bool kept;
  } cases[] = {
      {"1.98", true},    {"\"1.98\"", true},  {"800", true},          {"\"1.98e0\"", true}, {"0.0001", true},
      {"1e308", false},  {"4.9e-324", false}, {"\"1e20\"", false},  {"0.00004", false},   {"\"1e\"", false},
      {"1e12", false},   {"8.9e11", true},    {"\"2e+-1\"", false}, {"-0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.odds);
    for (const std::string& body : {fmt::format(R"([{{"KeyCode":"DX1","Odds":{}}}])", c.odds),
                                    fmt::format(R"({{"data":{{"DX1":{}}}}})", c.odds)}) {
      auto r = ParsePlaceBetOddsRows(body);
      ASSERT_TRUE(r.ok()) << body;
      EXPECT_EQ(r.value.size(), c.kept ? 1u : 0u) << body;
      for (const auto& row : r.value) EXPECT_EQ(row.KeyCode, "DX1");
    }
  }

  // Member names: the site's codes only, whatever else carries a price.
  auto r = ParsePlaceBetOddsRows(
      R"({"Odds":1.9,"odd":2,"price":3,"LHH_HE":9,"b2lhh_l":2.1,"B4QH1":9,"B1QH10":9,"B3LM_DA":1.9,"B1LHH_HE":9,)"
      R"("SB1":2.8,"HZ01":9,"BZ":9,"A1":2,"ZH11":3})");
  ASSERT_TRUE(r.ok());
  std::vector<std::string> codes;
  for (const auto& row : r.value) codes.push_back(row.KeyCode);
  EXPECT_EQ(codes, (std::vector<std::string>{"SB1", "B2LHH_L", "B3LM_DA", "LHH_HE"}));
}

TEST(ConfirmBetReader, Flags) {
  struct Case { const char* body; bool ok; const char* msg; std::int64_t code; };
  for (const auto& c : std::vector<Case>{
           {"", false, "接口返回为空", 0},
           {"  \n ", false, "接口返回为空", 0},
           {" <html>502</html> ", false, "<html>502</html>", 0},
           {"[1]", false, "[1]", 0},
           {"null", false, "投注失败", 0},
           {R"({"succeed":1})", true, "投注成功", 1},
           {R"({"succeed":5,"msg":"赔率已变动"})", false, "赔率已变动", 5},
           {R"({"success":"yes"})", true, "投注成功", 0},
           {R"({"success":true,"succed":"no"})", false, "投注失败", 0},
           {R"({"State":1})", true, "投注成功", 0},
           {R"({"state":"1","Msg":"x"})", true, "x", 0},
           {R"({"succeed":"5","Message":" 请确认 "})", false, "请确认", 5},
           {R"({"err":404})", false, "404", 0},
       }) {
    auto r = ParseConfirmBetResult(c.body);
    EXPECT_EQ(r.Success, c.ok) << c.body;
    EXPECT_EQ(r.Message, c.msg) << c.body;
    EXPECT_EQ(r.Code, c.code) << c.body;
  }
}

TEST(ConfirmBetReader, MessageFallbackNeverReadsARefusalAsSuccess) {
  struct Case { const char* msg; bool ok; };
  for (const auto& c : std::vector<Case>{
           {"投注成功", true},
           {"Success", true},
           {"ok", true},
           {"OK!", true},
           {"下注ok", true},
           {"投注未成功", false},
           {"下注不成功", false},
           {"成功率低，投注失败", false},
           {"系统错误", false},
           {"bet failed", false},
           {"success: false, error", false},
           {"unsuccessful", false},
           {"token expired", false},
           {"broken", false},
           {"booking", false},
       }) {
    nlohmann::json body{{"msg", c.msg}};
    EXPECT_EQ(ParseConfirmBetResult(body.dump()).Success, c.ok) << c.msg;
  }
}

TEST(ConfirmBetReader, AcceptedOdds) {
  EXPECT_EQ(ParseConfirmBetAcceptedOdds(R"({"betList":[{"Odds":2.05},{"x":1},3,{"odds":" 1.9 "},{"Odds":"","odds":"2"}]})"),
            (std::vector<std::string>{"2.05", "", "", "1.9", "2"}));
  EXPECT_TRUE(ParseConfirmBetAcceptedOdds("").empty());
  EXPECT_TRUE(ParseConfirmBetAcceptedOdds(R"({"betList":[]})").empty());
  EXPECT_TRUE(ParseConfirmBetAcceptedOdds(R"({"betList":{"Odds":1}})").empty());
  EXPECT_TRUE(ParseConfirmBetAcceptedOdds(R"([{"betList":[{"Odds":1}]}])").empty());
}

}  // namespace
}  // namespace vo28::api
