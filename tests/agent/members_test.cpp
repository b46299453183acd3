// Reading member-list pages of the agent back office: key aliases in any case, credit
// fall-backs (flat keys, key scan, nested objects, sub-account lists), paging figures, and the
// follow-binding vocabulary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/binding.h"
#include "agent/member_runner.h"
#include "agent/members.h"
#include "core/json.h"

namespace vo28::agent {
namespace {

using nlohmann::json;

// Wraps the rows as {"State":1,"data":{"rows":...}} and merges `extra` into "data", so paging
// figures sit beside the rows; a "rows" key in `extra` would replace the given rows. Example:
// page([r], {"total":40}) gives {"State":1,"data":{"rows":[r],"total":40}}.
std::string page(const json& rows, const json& extra = json::object()) {
  json d = {{"rows", rows}};
  d.update(extra);
  return json{{"State", 1}, {"data", d}}.dump();
}

// Checks that exactly one row came back, and returns a default row when none did, so the field
// checks that follow fail cleanly instead of indexing an empty vector.
AgentMemberRow one(const json& row) {
  auto rows = parseAgentMemberRows(page(json::array({row})));
  EXPECT_EQ(rows.size(), 1u);
  return rows.empty() ? AgentMemberRow{} : rows[0];
}

// Strings are trimmed, a whole double loses its fraction (-3.0 gives "-3"), a large double is
// written in full digits rather than with an exponent, true gives "1", and an object comes out in
// sorted key order.
TEST(AgentMembers, ValueTexts) {
  EXPECT_EQ(jsonValueStr(json(" a ")), "a");
  EXPECT_EQ(jsonValueStr(json(12)), "12");
  EXPECT_EQ(jsonValueStr(json(-3.0)), "-3");
  EXPECT_EQ(jsonValueStr(json(1234.5)), "1234.5");
  EXPECT_EQ(jsonValueStr(json(2e20)), "200000000000000000000");
  EXPECT_EQ(jsonValueStr(json(true)), "1");
  EXPECT_EQ(jsonValueStr(json::parse(R"({"b":1,"a":[2]})")), R"({"a":[2],"b":1})");
}

// Keys match in any case ("loginid", "Type"), and aliases fill the fields: RealName fills
// LoginName, orgId fills MemberID, lv fills Level and CreateTime fills Created; numbers become
// text, so 77 reads "77".
TEST(AgentMembers, AliasesAndCase) {
  auto r = one({{"loginid", "u1"}, {"RealName", "张三"}, {"orgId", 77}, {"Type", "会员"}, {"lv", 3},
                {"CreateTime", "2026-01-02 03:04:05"}});
  EXPECT_EQ(r.LoginID, "u1");
  EXPECT_EQ(r.LoginName, "张三");
  EXPECT_EQ(r.MemberID, "77");
  EXPECT_EQ(r.UserType, "会员");
  EXPECT_EQ(r.Level, "3");
  EXPECT_EQ(r.Created, "2026-01-02 03:04:05");
  // A null login id with no other key is empty, not the word null.
  EXPECT_EQ(one({{"LoginId", nullptr}}).LoginID, "");
}

TEST(AgentMembers, CreditFallbacks) {
  struct Case {
    const char* name;
    json row;
    std::string credit, left;
  };
  // Traced from the expectations: a numeric 0 or the text "0.00" stops the search, but the text
  // "0" falls through to a nested object. A sub-account named 高频彩 gives its balance alone (300,
  // not 500); other balances add up in decimal, so 0.1 plus "0.2" gives "0.3". A value found by
  // key scan keeps the JSON number text (2e+06). When no left key exists, Left repeats the credit.
  std::vector<Case> cases = {
      {"first table key wins, zero stays", {{"Credit", 0}, {"CreditAmount", 5000}}, "0", "0"},
      {"high-frequency sub-account", {{"AccountInfo", {{{"accName", "高频彩"}, {"Balance", 300}}, {{"accName", "其他"}, {"Balance", 200}}}}}, "300", "300"},
      {"ordinary sub-accounts add up", {{"AccountInfo", {{{"accName", "甲"}, {"Balance", 300}}, {{"accName", "乙"}, {"Balance", "200"}}}}}, "500", "500"},
      {"sub-account cents add up exactly", {{"AccountInfo", {{{"accName", "甲"}, {"Balance", 0.1}}, {{"accName", "乙"}, {"Balance", "0.2"}}}}}, "0.3", "0.3"},
      {"availability word only", {{"TotalMoneyLeft", 800}}, "", "800"},
      {"key scan writes an exponent", {{"MaxCreditX", 2000000}}, "2e+06", "2e+06"},
      {"0.00 counts as found", {{"Credit", "0.00"}, {"Nested", {{"Credit", 9}}}}, "0.00", "0.00"},
      {"nested object after a zero", {{"Credit", "0"}, {"Info", {{"Credit", 700}, {"LeftCredit", 650}}}}, "700", "650"},
      {"flat available", {{"LeftCredit", "123.5"}, {"Credict", "1000"}}, "1000", "123.5"},
  };
  for (const auto& c : cases) {
    auto r = one(c.row);
    // The case name goes into the failure message, so a failing row can be told apart from the
    // others in the loop.
    EXPECT_EQ(r.Credict, c.credit) << c.name;
    EXPECT_EQ(r.Left, c.left) << c.name;
  }
}

TEST(AgentMembers, OnlineAndPaging) {
  json rows = json::array();
  // Reading the expected list: true, 1, "1" and 在线 read as online, while 是 and 0 read as offline.
  for (json v : {json(true), json(1), json("1"), json("在线"), json("是"), json(0)}) {
    rows.push_back({{"MemberId", "m"}, {"Online", v}});
  }
  // The second argument is stamped as AgentID on every member, and the "total" and "totalPage"
  // figures from beside the rows fill total and pages.
  auto p = parseAgentMembersPaged(page(rows, {{"total", 40}, {"totalPage", 3}}), "uid9");
  ASSERT_EQ(p.members.size(), 6u);
  std::vector<std::int64_t> online;
  for (auto& m : p.members) online.push_back(m.Online);
  EXPECT_EQ(online, (std::vector<std::int64_t>{1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(p.members[0].AgentID, "uid9");
  EXPECT_EQ(p.total, 40);
  EXPECT_EQ(p.pages, 3);
  // Figures that are not integers read as 0; a body that is not JSON gives nothing.
  auto q = parseAgentMembersPaged(page(json::array(), {{"TOTAL", 4.0}, {"totalpage", "3"}}), "");
  EXPECT_EQ(q.total, 0);
  EXPECT_EQ(q.pages, 0);
  EXPECT_TRUE(parseAgentMembersPaged("<html>", "").members.empty());
}

TEST(AgentMembers, RememberedKeys) {
  (void)parseAgentMemberRows(page(json::array({{{"b", 1}, {"LoginId", "x"}, {"a", 2}}})));
  // The keys of the last row parsed are kept outside the call and come back sorted by byte value,
  // which puts "LoginId" before "a" and "b".
  EXPECT_EQ(AgentMemberRowKeysForLog(), "LoginId,a,b");
  // A page without rows leaves the keys as they were; a row that is not an object gives nothing.
  (void)parseAgentMemberRows(json{{"data", {{"total", 0}}}}.dump());
  EXPECT_EQ(AgentMemberRowKeysForLog(), "LoginId,a,b");
  // A row that is not an object is dropped, so this page yields no rows at all.
  EXPECT_TRUE(parseAgentMemberRows(page(json::array({1}))).empty());
}

TEST(AgentBinding, ChoicesLabelsAndBoundMembers) {
  std::vector<model::Account> accounts(4);
  accounts[0].ID = 7, accounts[0].Username = " seven ";
  accounts[1].ID = 3, accounts[1].Username = "three";
  accounts[2].ID = 12, accounts[2].Username = "twelve";
  accounts[3].ID = 5, accounts[3].Username = "  ";
  // Labels start with kUnboundChoice, then follow ascending ID with trimmed names as "name (#id)".
  // Account 5, whose name is blank, gets no entry.
  auto c = followAccountChoices(accounts);
  EXPECT_EQ(c.labels, (std::vector<std::string>{kUnboundChoice, "three (#3)", "seven (#7)", "twelve (#12)"}));
  EXPECT_EQ(labelOfAccount(c.values, 7), "seven (#7)");
  EXPECT_EQ(labelOfAccount(c.values, 99), "");
  auto f = followAccountLabelFunc(c);
  EXPECT_EQ(f(12), "twelve (#12)");
  EXPECT_EQ(f(0), "");
  EXPECT_EQ(followAccountChoices({}).labels, (std::vector<std::string>{kUnboundChoice}));

  std::vector<model::AgentMember> all;
  for (int i = 0; i < 10; ++i) {
    model::AgentMember m;
    m.MemberID = "m" + std::to_string(i);
    m.LoginID = " u" + std::to_string(i);
    m.FollowAccountID = 7;
    all.push_back(m);
  }
  // The member whose ID is passed third (m0) is left out, so 9 remain. The text lists the first
  // eight trimmed login IDs joined by 、 and ends with … for the rest.
  auto b = membersBoundToAccount(all, 7, "m0");
  EXPECT_EQ(b.count, 9);
  EXPECT_EQ(b.text, "u1、u2、u3、u4、u5、u6、u7、u8、…");
  EXPECT_EQ(membersBoundToAccount(all, 3, "m0").count, 0);
}

// The agent back office's readers refuse an answer nested deeper than any JSON reader accepts,
// whatever stands in it.
TEST(AgentAnswers, NestingDeeperThanTheLimitIsNoAnswer) {
  auto withDepth = [](std::string body, int levels) {
    // Inserts `,"x":` followed by `levels` nested arrays just before the body's last character,
    // which must be the closing brace of the root object. For example, levels 2 adds `,"x":[[]]`.
    body.insert(body.size() - 1, R"(,"x":)" + std::string(levels, '[') + std::string(levels, ']'));
    return body;
  };
  const std::string members = page(json::array({{{"LoginId", "m1"}}}));
  // With the root object, kMaxJSONDepth-1 arrays reach kMaxJSONDepth levels and are read, while
  // one more array makes the answer refused.
  EXPECT_EQ(parseAgentMemberRows(withDepth(members, kMaxJSONDepth - 1)).size(), 1u);
  EXPECT_TRUE(parseAgentMemberRows(withDepth(members, kMaxJSONDepth)).empty());
  EXPECT_TRUE(parseAgentMembersPaged(withDepth(members, kMaxJSONDepth), "7").members.empty());
  // Bet answers carry their rows in a top-level "Data" array rather than data.rows, and the same
  // depth bound applies to them.
  const std::string bets = R"({"State":1,"Data":[{"Id":5,"KeyCode":"DX1","Installments":"500","betAmount":"12.5"}]})";
  EXPECT_EQ(parseAgentBetRows(withDepth(bets, kMaxJSONDepth - 1)).size(), 1u);
  EXPECT_TRUE(parseAgentBetRows(withDepth(bets, kMaxJSONDepth)).empty());
}

}  // namespace
}  // namespace vo28::agent
