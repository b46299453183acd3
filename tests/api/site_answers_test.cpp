// Readers of the member site's login, logout-id and current-issue answers, and the loose
// JSON value helpers they share.
#include <gtest/gtest.h>

#include "api/current_install.h"
#include "api/json_values.h"
#include "api/login_answer.h"

namespace vo28::api {
namespace {

TEST(JsonValues, LooseReadings) {
  EXPECT_EQ(*anyToOddsString(Json::parse("1.98")), "1.98");
  EXPECT_EQ(*anyToOddsString(Json::parse("2")), "2");
  EXPECT_EQ(*anyToOddsString(Json::parse("1e6")), "1000000");
  EXPECT_EQ(*anyToOddsString(Json::parse("0.00001")), "0.00001");
  EXPECT_EQ(*anyToOddsString(Json::parse("\" 2.05 \"")), "2.05");
  EXPECT_FALSE(anyToOddsString(Json::parse("\"  \"")));
  EXPECT_FALSE(anyToOddsString(Json::parse("true")));
  EXPECT_FALSE(anyToOddsString(Json::parse("null")));

  auto obj = Json::parse(R"({"a":"  ","b":0,"c":"x"})");
  EXPECT_EQ(firstStringByKeys(obj, {"a", "b", "c"}), "0");
  EXPECT_EQ(firstStringByKeys(obj, {"a", "c"}), "x");
  EXPECT_EQ(firstStringByKeys(obj, {"z"}), "");

  struct BoolCase { const char* json; std::optional<bool> want; };
  for (const auto& c : std::vector<BoolCase>{{"\" YES \"", true}, {"\"success\"", true}, {"\"ok\"", true},
                                             {"\"no\"", false}, {"\"\"", false}, {"\"maybe\"", std::nullopt},
                                             {"1.9", true}, {"2", false}, {"-1", false}, {"true", true},
                                             {"null", std::nullopt}, {"[]", std::nullopt}}) {
    EXPECT_EQ(boolFromAny(Json::parse(c.json)), c.want) << c.json;
  }
  EXPECT_EQ(intFromAny(Json::parse("-5.9")), -5);
  EXPECT_EQ(intFromAny(Json::parse("\" 12 \"")), 12);
  EXPECT_EQ(intFromAny(Json::parse("\"12.5\"")), 0);
  EXPECT_EQ(intFromAny(Json::parse("true")), 0);
}

TEST(LoginAnswer, SuccessFlags) {
  struct Case { const char* body; bool want; };
  for (const auto& c : std::vector<Case>{
           {R"({"Code":"200"})", true},
           {R"({"success":true})", true},
           {R"({"State":1})", true},
           {R"({"IsSuccess":true})", true},
           {R"({"status":" OK "})", true},
           {R"({"code":200.0})", true},
           {R"({"State":0})", false},
           {R"({"code":500})", false},
           {R"({"State":-1})", false},
           {R"({"status":2})", false},
           {R"({"success":"true"})", false},  // only a real boolean counts for the flag keys
           {R"({"ok":false,"Msg":"成功"})", false},
           {R"([{"State":1}])", false},
           {"<html>login</html>", false},
           {"", false},
       }) {
    EXPECT_EQ(LoginSuccess(c.body), c.want) << c.body;
  }
}

TEST(LoginAnswer, PasswordChange) {
  EXPECT_TRUE(LoginNeedsPasswordChange(R"({"State":1,"Url":"/Member/ChangePassword?x=1"})"));
  EXPECT_TRUE(LoginNeedsPasswordChange(R"({"msg":"您的密码已过期，请修改"})"));
  EXPECT_FALSE(LoginNeedsPasswordChange(R"({"Msg":"密码错误"})"));
  EXPECT_FALSE(LoginNeedsPasswordChange(R"({"State":"1","Url":"/ChangePassword"})"));  // a State text fails the read
  EXPECT_FALSE(LoginNeedsPasswordChange("not json"));
  EXPECT_FALSE(LoginNeedsPasswordChange("null"));
}

TEST(LoginAnswer, LogoutID) {
  struct Case { const char* body; const char* want; };
  for (const auto& c : std::vector<Case>{
           {R"({"data":{"MemberId":1024}})", "1024"},
           {R"({"Id":" 77 "})", "77"},
           {R"({"id":1.5})", ""},
           {R"({"id":1.5,"userId":"u9"})", "u9"},
           {R"({"id":"  ","UserId":12})", "12"},
           {R"({"Data":{"data":{"sessionId":"s-1"}}})", "s-1"},
           {R"({"data":{"x":1},"Data":{"ID":5}})", "5"},
           {R"({"id":true})", ""},
           {"[1]", ""},
           {"oops", ""},
       }) {
    EXPECT_EQ(ParseMemberLogoutID(c.body), c.want) << c.body;
  }
}

TEST(CurrentInstallReader, FillsEveryFieldFromMixedKinds) {
  auto r = ParseCurrentInstallJSON(
      R"({"Installments":"3301234","State":1,"CloseTimeStamp":45,"OpenTimeStamp":60,
          "PreLotteryResult":"1,2,3","PreInstallments":3301233,"TemplateCode":"JND"})");
  ASSERT_TRUE(r.ok()) << r.err.message();
  EXPECT_EQ(r.value.Installments, "3301234");
  EXPECT_EQ(r.value.PreInstallments, "3301233");
  EXPECT_EQ(r.value.PreLotteryResult, "1,2,3");
  EXPECT_EQ(r.value.TemplateCode, "JND");
  EXPECT_EQ(r.value.State, 1);
  EXPECT_EQ(r.value.CloseTimeStamp, 45);
  EXPECT_EQ(r.value.OpenTimeStamp, 60);
}

TEST(CurrentInstallReader, LooseAndMismatchedValues) {
  auto r = ParseCurrentInstallJSON(
      R"({"installments":"1","Installments":" 9 ","CloseTimeStamp":"45","OpenTimeStamp":45.9,"State":"1.5",
          "PreLotteryResult":5,"TemplateCode":null,"PreInstallments":12.7})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.Installments, " 9 ");  // taken unchanged
  EXPECT_EQ(r.value.CloseTimeStamp, 45);
  EXPECT_EQ(r.value.OpenTimeStamp, 45);
  EXPECT_EQ(r.value.State, 0);
  EXPECT_EQ(r.value.PreLotteryResult, "");
  EXPECT_EQ(r.value.TemplateCode, "");
  EXPECT_EQ(r.value.PreInstallments, "12");

  auto lower = ParseCurrentInstallJSON(R"({"installments":"1"})");
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(lower.value.Installments, "");

  auto null = ParseCurrentInstallJSON("null");
  ASSERT_TRUE(null.ok());
  EXPECT_EQ(null.value.Installments, "");

  EXPECT_FALSE(ParseCurrentInstallJSON("<html><body>请登录</body></html>").ok());
  EXPECT_FALSE(ParseCurrentInstallJSON("[1,2]").ok());
  EXPECT_FALSE(ParseCurrentInstallJSON("").ok());
}

}  // namespace
}  // namespace vo28::api
