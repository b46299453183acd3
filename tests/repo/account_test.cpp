#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bootstrap/deps.h"
#include "db/db.h"
#include "platform/protect.h"
#include "repo/account.h"
#include "repo/repo_testing.h"

namespace vo28::repo {
namespace {

class AccountRepoTest : public testing::RepoTest {
 protected:
  AccountRepository repo() {
    return AccountRepository(*db_, [] { return Result<std::string>(std::string(R"({"default":true})")); });
  }
};

TEST_F(AccountRepoTest, ReadingAppliesTheDefaults) {
  exec("INSERT INTO accounts (id, username, password, url) VALUES (1, 'nulls', 'pw', 'https://a')");
  exec("INSERT INTO accounts (id, username, password, url, lottery_type, pan, bet_mode, bet_status, bet_env) "
       "VALUES (2, 'blanks', 'pw', 'https://a', '', 'B', '   ', ' ', '')");
  exec("INSERT INTO accounts (id, username, password, url, bet_mode, bet_status, bet_env, created_at) "
       "VALUES (3, 'padded', 'pw', 'https://a', ' tg_bet ', ' running ', ' sim ', '2026-03-10 12:00:00')");
  auto r = repo();
  struct Want {
    std::int64_t id;
    const char* type;
    const char* pan;
    const char* mode;
    const char* status;
    const char* env;
  };
  for (const Want& w : {Want{1, "JND282", "A", "random_bet", "idle", "real"},
                        Want{2, "", "B", "random_bet", "idle", "real"},
                        Want{3, "JND282", "A", "tg_bet", "running", "sim"}}) {
    auto a = r.GetByID(ctx_, w.id);
    ASSERT_TRUE(a.ok()) << a.err.message();
    EXPECT_EQ(a.value.LotteryType, w.type) << w.id;
    EXPECT_EQ(a.value.Pan, w.pan) << w.id;
    EXPECT_EQ(a.value.BetMode, w.mode) << w.id;
    EXPECT_EQ(a.value.BetStatus, w.status) << w.id;
    EXPECT_EQ(a.value.BetEnv, w.env) << w.id;
    EXPECT_EQ(a.value.Token, "") << w.id;
    EXPECT_EQ(a.value.Password, "pw") << w.id;  // stored before protection: read as it stands
  }
  auto third = r.GetByID(ctx_, 3);
  EXPECT_EQ(clock::FormatDateTime(third.value.CreatedAt), "2026-03-10 12:00:00");

  auto missing = r.GetByID(ctx_, 99);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.err.Is(db::ErrNoRows()));
  EXPECT_EQ(missing.value, model::Account{});
}

TEST_F(AccountRepoTest, InsertFillsDefaultsAndProtectsSecrets) {
  auto r = repo();
  auto list = r.List(ctx_);
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list.value.empty());

  model::Account first;
  first.Username = "first";
  first.BetMode = "  ";  // blanks are written as they are
  ASSERT_TRUE(r.Insert(ctx_, first).ok());

  model::Account a;
  a.ID = 77;  // not used
  a.Username = "u1";
  a.Password = "pass-word-1";
  a.URL = "https://site.example";
  a.LotteryType = "JND282";
  a.Token = "token-value-1";
  a.CFBM = "cfbm-value-1";
  a.Proxy = "socks5://user:proxy-pass@127.0.0.1:1080";
  a.BrowserCookie = "sid=browser-cookie-1";
  a.BrowserUA = "UA";
  auto id = r.Insert(ctx_, a);
  ASSERT_TRUE(id.ok()) << id.err.message();
  EXPECT_NE(id.value, 77);

  EXPECT_EQ(q("SELECT bet_mode, bet_status, bet_env, random_bet_config FROM accounts WHERE id = " +
              std::to_string(id.value)),
            "random_bet|idle|real|{\"default\":true}");
  EXPECT_EQ(q("SELECT '[' || bet_mode || ']' FROM accounts WHERE username = 'first'"), "[  ]");
  // Nothing secret is readable in the file's columns.
  std::string raw = q("SELECT password, token, cf_bm, proxy, browser_cookie FROM accounts WHERE id = " +
                      std::to_string(id.value));
  for (const char* secret : {"pass-word-1", "token-value-1", "cfbm-value-1", "proxy-pass", "browser-cookie-1"}) {
    EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
  }
  auto got = r.GetByID(ctx_, id.value);
  ASSERT_TRUE(got.ok()) << got.err.message();
  a.ID = id.value;
  a.BetMode = "random_bet";
  a.BetStatus = "idle";
  a.BetEnv = "real";
  a.Pan = "";
  a.RandomBetConfig = R"({"default":true})";
  a.CreatedAt = got.value.CreatedAt;
  EXPECT_EQ(got.value, a);
  EXPECT_FALSE(got.value.CreatedAt.IsZero());

  list = r.List(ctx_);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0].Username, "u1");  // newest first
  EXPECT_EQ(list.value[1].BetMode, "random_bet");
}

TEST_F(AccountRepoTest, InsertWithoutAPlanTakesTheDefaultPlan) {
  AccountRepository plain(*db_);
  model::Account a;
  a.Username = "u";
  auto first = plain.Insert(ctx_, a);
  ASSERT_TRUE(first.ok()) << first.err.message();
  EXPECT_EQ(q("SELECT random_bet_config FROM accounts"), model::DefaultRandomBetConfigJSON().value);
  exec("DELETE FROM accounts");
  AccountRepository failing(*db_, [] { return Result<std::string>(Error::New("json: broken")); });
  auto r = failing.Insert(ctx_, a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err.message(), "json: broken");
  EXPECT_EQ(q("SELECT count(*) FROM accounts"), "0");
  a.RandomBetConfig = " {\"x\":1} ";
  ASSERT_TRUE(plain.Insert(ctx_, a).ok());
  EXPECT_EQ(q("SELECT random_bet_config FROM accounts"), "{\"x\":1}");
}

TEST_F(AccountRepoTest, NarrowUpdates) {
  auto r = repo();
  model::Account a;
  a.Username = "u";
  auto id = r.Insert(ctx_, a).value;

  ASSERT_FALSE(r.UpdateQueryFields(ctx_, id, "{\"q\":1}", "100.5", "3", "2026-03-10 12:00:00"));
  ASSERT_FALSE(r.UpdateRiskLimits(ctx_, id, "1", "2", "3", "4"));
  ASSERT_FALSE(r.UpdateProxy(ctx_, id, "  http://p:secret-proxy@h:8080 \n"));
  ASSERT_FALSE(r.UpdateBrowserSession(ctx_, id, " c=secret-cookie ", " UA/1 "));
  auto got = r.GetByID(ctx_, id).value;
  EXPECT_EQ(got.QueryResult, "{\"q\":1}");
  EXPECT_EQ(got.QuotaAmount, "100.5");
  EXPECT_EQ(got.UnsettledAmount, "3");
  EXPECT_EQ(got.QueryAt, "2026-03-10 12:00:00");
  EXPECT_EQ(got.StopLossReal + got.StopProfitReal + got.StopLossSim + got.StopProfitSim, "1234");
  EXPECT_EQ(got.Proxy, "http://p:secret-proxy@h:8080");
  EXPECT_EQ(got.BrowserCookie, "c=secret-cookie");
  EXPECT_EQ(got.BrowserUA, "UA/1");
  std::string raw = q("SELECT proxy || browser_cookie FROM accounts");
  EXPECT_EQ(raw.find("secret"), std::string::npos);

  ASSERT_FALSE(r.UpdateProxy(ctx_, id, "   "));
  EXPECT_EQ(q("SELECT proxy FROM accounts"), "");
  EXPECT_FALSE(r.UpdateProxy(ctx_, 999, "x"));  // no such row: no error
  EXPECT_FALSE(r.UpdateRiskLimits(ctx_, 999, "", "", "", ""));
}

// The plan page writes the plan text as the form gives it; other columns stay as they were.
TEST_F(AccountRepoTest, UpdateRandomBetConfigWritesOnlyThePlan) {
  auto r = repo();
  model::Account a;
  a.Username = "u";
  a.Proxy = "http://h:1";
  a.RandomBetConfig = "{\"betMode\":\"random\"}";
  auto id = r.Insert(ctx_, a).value;
  model::Account b;
  b.Username = "v";
  b.RandomBetConfig = "{\"betMode\":\"openmap\"}";
  auto other = r.Insert(ctx_, b).value;

  const std::string plan = "{\"betMode\":\"martingale\",\"martingaleAmounts\":[\"100\",\"300\"]}";
  ASSERT_FALSE(r.UpdateRandomBetConfig(ctx_, id, plan));
  auto got = r.GetByID(ctx_, id).value;
  EXPECT_EQ(got.RandomBetConfig, plan);
  EXPECT_EQ(got.Proxy, "http://h:1");
  EXPECT_EQ(got.Username, "u");
  EXPECT_EQ(r.GetByID(ctx_, other).value.RandomBetConfig, "{\"betMode\":\"openmap\"}");
  EXPECT_EQ(q("SELECT random_bet_config FROM accounts WHERE id = " + std::to_string(id)), plan);
  EXPECT_FALSE(r.UpdateRandomBetConfig(ctx_, 999, plan));  // no such row: no error
  auto [done, cancel] = WithCancel(ctx_);
  cancel();
  EXPECT_TRUE(r.UpdateRandomBetConfig(done, id, "{}"));  // a stopped context writes nothing
  EXPECT_EQ(r.GetByID(ctx_, id).value.RandomBetConfig, plan);
}

// A writer that hands back a value as it was stored (already protected) must not make the
// secret unreadable by protecting it a second time.
TEST_F(AccountRepoTest, AStoredValueWrittenBackIsNotProtectedTwice) {
  auto r = repo();
  model::Account a;
  a.Username = "u";
  a.Proxy = "socks5://u:pw@h:1080";
  auto id = r.Insert(ctx_, a).value;
  const std::string stored = q("SELECT proxy FROM accounts");
  ASSERT_TRUE(platform::IsProtected(stored));

  ASSERT_FALSE(r.UpdateProxy(ctx_, id, stored));
  ASSERT_FALSE(r.UpdateBrowserSession(ctx_, id, stored, ""));
  auto got = r.GetByID(ctx_, id).value;
  EXPECT_EQ(got.Proxy, "socks5://u:pw@h:1080");
  EXPECT_EQ(got.BrowserCookie, "socks5://u:pw@h:1080");

  // A plain text that merely starts like a protected value is still protected and read back.
  const std::string lookalike = std::string(platform::kProtectedPrefix) + "not-really";
  ASSERT_FALSE(r.UpdateProxy(ctx_, id, lookalike));
  EXPECT_NE(q("SELECT proxy FROM accounts"), lookalike);
  EXPECT_EQ(r.GetByID(ctx_, id).value.Proxy, lookalike);
}

// The key file lost or replaced, or the database carried over from another user: the
// values written under the old key cannot be read, yet every account still loads with the
// unreadable fields empty and named, and the stored values stay for the old key.
TEST_F(AccountRepoTest, ValuesUnderAnotherKeyLeaveTheirFieldsEmptyAndNamed) {
  auto r = repo();
  model::Account a;
  a.Username = "u1";
  a.Password = "pw-under-old-key";
  a.URL = "https://site.example";
  a.Token = "tok";
  a.CFBM = "cf";
  a.Proxy = "socks5://u:p@h:1080";
  a.BrowserCookie = "sid=1";
  a.BrowserUA = "UA";
  a.StopLossReal = "10";
  auto first = r.Insert(ctx_, a);
  ASSERT_TRUE(first.ok()) << first.err.message();
  model::Account partly;
  partly.Username = "u2";
  partly.Password = "pw2";
  auto second = r.Insert(ctx_, partly);
  ASSERT_TRUE(second.ok());
  exec("UPDATE accounts SET password = 'plain-before-protection' WHERE id = " + std::to_string(second.value));
  const std::string stored = q("SELECT password, proxy FROM accounts WHERE id = " + std::to_string(first.value));

  const auto oldKey = platform::KeyFilePath();
  platform::SetKeyFileForTesting(dir_.path() / "other.key");  // a new key is made
  model::Account fresh;
  fresh.Username = "u3";
  fresh.Password = "pw-under-new-key";
  auto third = r.Insert(ctx_, fresh);
  ASSERT_TRUE(third.ok()) << third.err.message();

  auto list = r.List(ctx_);
  ASSERT_TRUE(list.ok()) << list.err.message();
  ASSERT_EQ(list.value.size(), 3u);
  const auto& got3 = list.value[0];
  const auto& got2 = list.value[1];
  const auto& got1 = list.value[2];
  EXPECT_EQ(got3.Password, "pw-under-new-key");
  EXPECT_TRUE(got3.Unreadable.empty());
  EXPECT_EQ(got2.Password, "plain-before-protection");
  EXPECT_TRUE(got2.Unreadable.empty());
  EXPECT_EQ(got1.Unreadable, (std::vector<std::string>{"password", "token", "cf_bm", "proxy", "browser_cookie"}));
  EXPECT_EQ(got1.Password + got1.Token + got1.CFBM + got1.Proxy + got1.BrowserCookie, "");
  EXPECT_EQ(got1.Username + "|" + got1.URL + "|" + got1.BrowserUA + "|" + got1.StopLossReal,
            "u1|https://site.example|UA|10");
  auto one = r.GetByID(ctx_, first.value);
  ASSERT_TRUE(one.ok()) << one.err.message();
  EXPECT_EQ(one.value.Unreadable.size(), 5u);
  // Reading changes nothing stored.
  EXPECT_EQ(q("SELECT password, proxy FROM accounts WHERE id = " + std::to_string(first.value)), stored);

  // A value entered again replaces the unreadable one.
  ASSERT_FALSE(r.UpdateProxy(ctx_, first.value, "http://new:pw@h:8080"));
  one = r.GetByID(ctx_, first.value);
  EXPECT_EQ(one.value.Proxy, "http://new:pw@h:8080");
  EXPECT_EQ(one.value.Unreadable, (std::vector<std::string>{"password", "token", "cf_bm", "browser_cookie"}));

  // The old key back: what was not entered again reads as before.
  platform::SetKeyFileForTesting(oldKey);
  one = r.GetByID(ctx_, first.value);
  EXPECT_EQ(one.value.Password, "pw-under-old-key");
  EXPECT_EQ(one.value.Unreadable, std::vector<std::string>{"proxy"});
}

TEST_F(AccountRepoTest, DepsShareOneHandle) {
  bootstrap::Deps deps(*db_, config::Defaults(), "/cfg");
  EXPECT_EQ(deps.DB, db_.get());
  EXPECT_EQ(deps.ConfigDir, "/cfg");
  ASSERT_FALSE(deps.AppSettings.Set(ctx_, "k", "v"));
  EXPECT_EQ(deps.AppSettings.Get(ctx_, "k").value, "v");
  auto list = deps.Accounts.List(ctx_);
  EXPECT_TRUE(list.ok());
}

}  // namespace
}  // namespace vo28::repo
