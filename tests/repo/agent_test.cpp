#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/protect.h"
#include "repo/agent_account.h"
#include "repo/agent_member.h"
#include "repo/repo_testing.h"

namespace vo28::repo {
namespace {

class AgentTest : public testing::RepoTest {};

TEST_F(AgentTest, AccountsProtectSecretsAndTrimTexts) {
  AgentAccountRepository repo(*db_);
  auto none = repo.GetByID(ctx_, 42);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value.ID, 0);

  model::AgentAccount a;
  a.Line = " https://agent.example ";
  a.Account = " boss ";
  a.Password = " agent-secret-pw ";
  a.BrowserCookie = " ck=agent-secret-cookie ";
  a.SessionJSON = "{\"token\":\"agent-secret-session\"}";
  a.UID = " 9 ";
  a.AutoSync = 0;
  auto id = repo.Insert(ctx_, a);
  ASSERT_TRUE(id.ok()) << id.err.message();
  EXPECT_FALSE(repo.Insert(ctx_, a).ok());  // same line and account

  EXPECT_EQ(q("SELECT instr(password || browser_cookie || session_json, 'agent-secret') FROM agent_accounts"), "0");
  auto got = repo.GetByID(ctx_, id.value);
  ASSERT_TRUE(got.ok()) << got.err.message();
  EXPECT_EQ(got.value.Line, "https://agent.example");
  EXPECT_EQ(got.value.Account, "boss");
  EXPECT_EQ(got.value.Password, " agent-secret-pw ");
  EXPECT_EQ(got.value.BrowserCookie, "ck=agent-secret-cookie");
  EXPECT_EQ(got.value.SessionJSON, a.SessionJSON);
  EXPECT_EQ(got.value.UID, "9");
  EXPECT_EQ(got.value.AutoSync, 0);
  EXPECT_EQ(got.value.MemberCount, 0);

  ASSERT_FALSE(repo.SaveSession(ctx_, id.value, "{\"s\":2}", " u2 ", " connected ", " 2026-03-10 12:00:00 "));
  ASSERT_FALSE(repo.SaveSyncStat(ctx_, id.value, 17, " 2026-03-10 12:05:00 "));
  got.value.Line = "https://agent2.example";
  got.value.Password = "pw2";
  got.value.SessionJSON = "ignored by Update";
  ASSERT_FALSE(repo.Update(ctx_, got.value));
  auto list = repo.List(ctx_);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.value.size(), 1u);
  const auto& b = list.value[0];
  EXPECT_EQ(b.Line, "https://agent2.example");
  EXPECT_EQ(b.Password, "pw2");
  EXPECT_EQ(b.SessionJSON, "{\"s\":2}");
  EXPECT_EQ(b.UID + "|" + b.Status + "|" + b.LoginAt + "|" + b.LastSyncAt, "u2|connected|2026-03-10 12:00:00|2026-03-10 12:05:00");
  EXPECT_EQ(b.MemberCount, 17);

  // Logout writes empty values, which stay empty; plain old values read as they stand.
  exec("UPDATE agent_accounts SET session_json = '', password = 'old-plain'");
  auto after = repo.GetByID(ctx_, id.value).value;
  EXPECT_EQ(after.SessionJSON, "");
  EXPECT_EQ(after.Password, "old-plain");
}

TEST_F(AgentTest, AccountsUnderAnotherKeyStillLoad) {
  AgentAccountRepository repo(*db_);
  model::AgentAccount a;
  a.Line = "https://agent.example";
  a.Account = "boss";
  a.Password = "agent-pw";
  a.SessionJSON = "{\"s\":1}";
  auto id = repo.Insert(ctx_, a);
  ASSERT_TRUE(id.ok()) << id.err.message();
  platform::SetKeyFileForTesting(dir_.path() / "other.key");
  auto list = repo.List(ctx_);
  ASSERT_TRUE(list.ok()) << list.err.message();
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0].Account, "boss");
  EXPECT_EQ(list.value[0].Password + list.value[0].SessionJSON, "");
  // An empty cookie was never protected, so it reads as empty and is not named.
  EXPECT_EQ(list.value[0].Unreadable, (std::vector<std::string>{"password", "session_json"}));
  EXPECT_TRUE(repo.GetByID(ctx_, id.value).ok());

  // Saving the login back with the password still blank keeps the stored one (it reads again
  // under the old key); a typed password replaces it.
  const std::string storedPw = q("SELECT password FROM agent_accounts");
  auto loaded = list.value[0];
  loaded.Line = "https://agent2.example";
  ASSERT_FALSE(repo.Update(ctx_, loaded));
  EXPECT_EQ(q("SELECT password FROM agent_accounts"), storedPw);
  EXPECT_EQ(repo.GetByID(ctx_, id.value).value.Line, "https://agent2.example");
  loaded.Password = "typed-again";
  ASSERT_FALSE(repo.Update(ctx_, loaded));
  auto again = repo.GetByID(ctx_, id.value).value;
  EXPECT_EQ(again.Password, "typed-again");
  EXPECT_EQ(again.Unreadable, std::vector<std::string>{"session_json"});
}

model::AgentMember member(std::string id, std::string login, std::string credit = "100") {
  model::AgentMember m;
  m.MemberID = std::move(id);
  m.LoginID = std::move(login);
  m.Credict = std::move(credit);
  m.BetMode = "reverse";  // never written by a sync
  m.BetEnabled = 1;
  m.FollowAccountID = 3;
  return m;
}

TEST_F(AgentTest, MemberSyncKeepsFollowSettingsPerOwner) {
  AgentMemberRepository repo(*db_);
  ASSERT_FALSE(repo.UpsertMany(ctx_, 1, {member("m1", "b"), member("m2", "a"), member(" ", "blank")}));
  ASSERT_FALSE(repo.UpsertMany(ctx_, 2, {member("m1", "b")}));
  ASSERT_FALSE(repo.UpsertMany(ctx_, 2, {}));
  EXPECT_EQ(q("SELECT count(*) FROM agent_members"), "3");

  ASSERT_FALSE(repo.UpdateBetConfig(ctx_, 1, "m1", " reverse ", true, " 2.5 "));
  exec("UPDATE agent_members SET follow_account_id = 5 WHERE owner_account_id = 1 AND member_id = 'm1'");
  ASSERT_FALSE(repo.UpsertMany(ctx_, 1, {member("m1", "b", "999")}));

  auto own1 = repo.ListByOwner(ctx_, 1);
  ASSERT_TRUE(own1.ok());
  ASSERT_EQ(own1.value.size(), 2u);
  EXPECT_EQ(own1.value[0].MemberID, "m2");  // by login id
  const auto& m1 = own1.value[1];
  EXPECT_EQ(m1.Credict, "999");
  EXPECT_EQ(m1.BetMode + "|" + m1.BetRatio, "reverse|2.5");
  EXPECT_EQ(m1.BetEnabled, 1);
  EXPECT_EQ(m1.FollowAccountID, 5);
  EXPECT_FALSE(m1.SyncAt.IsZero());
  auto own2 = repo.ListByOwner(ctx_, 2);
  ASSERT_EQ(own2.value.size(), 1u);
  EXPECT_EQ(own2.value[0].BetMode + "|" + own2.value[0].BetRatio, "follow|1");
  EXPECT_EQ(own2.value[0].BetEnabled, 0);
  EXPECT_TRUE(repo.ListByOwner(ctx_, 0).value.empty());
}

TEST_F(AgentTest, EnabledListsAndBindingCounts) {
  AgentMemberRepository repo(*db_);
  // member: owner, enabled, bound account
  exec("INSERT INTO agent_members (owner_account_id, member_id, login_id, bet_enabled, follow_account_id) VALUES "
       "(1, 'free', 'a', 1, 0), (1, 'mine', 'b', 1, 5), (1, 'theirs', 'c', 1, 6), (1, 'off', 'd', 0, 5),"
       "(2, 'free', 'a', 1, 0), (2, 'also', 'e', 1, 0)");
  auto names = [](const std::vector<model::AgentMember>& ms) {
    std::string s;
    for (const auto& m : ms) s += m.MemberID + " ";
    return s;
  };
  auto for5 = repo.ListEnabledForAccount(ctx_, 5);
  ASSERT_TRUE(for5.ok());
  EXPECT_EQ(names(for5.value), "free mine also ");
  EXPECT_EQ(names(repo.ListEnabledBoundTo(ctx_, 5).value), "mine ");

  auto counts = repo.EnabledBindingCounts(ctx_);
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts.value, (std::map<std::int64_t, std::int64_t>{{0, 3}, {5, 1}, {6, 1}}));

  ASSERT_FALSE(repo.UpdateBetModeEnabled(ctx_, 1, {"free", "mine"}, " reverse ", false));
  ASSERT_FALSE(repo.UpdateBetRatio(ctx_, 1, {"free"}, " 7 "));
  EXPECT_EQ(q("SELECT member_id, bet_mode, bet_ratio, bet_enabled FROM agent_members WHERE owner_account_id = 1 "
              "AND member_id IN ('free', 'mine') ORDER BY member_id"),
            "free|reverse|7|0\nmine|reverse|1|0");
  ASSERT_FALSE(repo.SetEnabledAll(ctx_, 2, false));
  EXPECT_EQ(q("SELECT sum(bet_enabled) FROM agent_members WHERE owner_account_id = 2"), "0");
}

}  // namespace
}  // namespace vo28::repo
