/*
 * Tests how TG and partner (MV) user lists are pulled from a fake platform into their
 * repositories. The fixture builds the settings and user repositories over the test DB. configure
 * writes a platform's API url, id and key settings. page builds one JSON users page with a
 * reported total. The tests cover paging by the total and stopping at a short page. They also
 * cover failure logging, staying silent when unconfigured, the partner field fallbacks, keeping
 * operator-set follow fields across syncs, and the 200-page bound.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "follow/user_sync.h"
#include "follow_db_testing.h"
#include "kit/fake_platform.h"
#include "repo/app_setting.h"
#include "repo/mv_user.h"
#include "repo/tg_user.h"

namespace vo28::follow {
namespace {

using Json = nlohmann::json;
using testkit::FakePlatform;

class UserSyncTest : public vo28::testing::RepoTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first, because the repositories are constructed over db_.
    RepoTest::SetUp();
    settings_ = std::make_unique<repo::AppSettingRepository>(*db_);
    tg_ = std::make_unique<repo::TGUserRepository>(*db_);
    mv_ = std::make_unique<repo::MVUserRepository>(*db_);
  }
  void configure(const char* prefix, const std::string& url) {
    // Set returns a falsy value on success, so ASSERT_FALSE ends the helper on a failed write.
    ASSERT_FALSE(settings_->Set(ctx_, fmt::format("{}_api_url", prefix), url));
    ASSERT_FALSE(settings_->Set(ctx_, fmt::format("{}_api_id", prefix), "id"));
    ASSERT_FALSE(settings_->Set(ctx_, fmt::format("{}_api_key", prefix), "key"));
  }
  // A users page: `n` users with ids from `first`, and the reported total.
  static std::string page(int first, int n, int total, bool partner) {
    // Ids run from first to first+n-1. Partner rows carry user_id 0, a blank nickname, an empty
    // status and blocked=1 so the sync's fallbacks are exercised. Bot rows carry bot_id 1 and
    // tg_user_id 9000+id.
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
      Json u = {{"id", first + i}, {"username", fmt::format("u{}", first + i)}, {"full_name", "全名"}};
      if (partner) {
        u["user_id"] = 0;
        u["nick_name"] = " ";
        u["status"] = "";
        u["blocked"] = 1;
      } else {
        u["bot_id"] = 1;
        u["tg_user_id"] = 9000 + first + i;
      }
      list.push_back(u);
    }
    return Json{{"status", "ok"}, {"list", list}, {"total", total}}.dump();
  }
  std::vector<std::string> log_;
  // Collects every line the sync logs, so tests can check exactly what, or that nothing, was
  // reported.
  LogFn logFn_ = [this](const std::string& l) { log_.push_back(l); };
  std::unique_ptr<repo::AppSettingRepository> settings_;
  std::unique_ptr<repo::TGUserRepository> tg_;
  std::unique_ptr<repo::MVUserRepository> mv_;
  api::Client client_ = api::NewClient();
};

TEST_F(UserSyncTest, TGPagingByTotalAndFollowSettingsSurvive) {
  FakePlatform bot(FakePlatform::Kind::Bot, "id", "key");
  configure("tg", bot.BaseURL());
  // The configured bot id is "-4", yet the request below carries bot_id 1.
  ASSERT_FALSE(settings_->Set(ctx_, "tg_bot_id", "-4"));
  // The fake answers every request with the same three users, so only the total drives paging. 450
  // users at page_size 200 need three pages.
  bot.SetReply(FakePlatform::kUsersPath, page(1, 3, 450, false));
  auto r = syncTGUsersOnce(ctx_, *settings_, *tg_, client_, logFn_);
  EXPECT_TRUE(r.stored);
  EXPECT_EQ(r.pages, 3);  // 450 users: pages 1 to 3
  auto calls = bot.CallsTo(FakePlatform::kUsersPath);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Param("bot_id"), "1");
  EXPECT_EQ(calls[0].Param("page_size"), "200");
  EXPECT_EQ(calls[2].Param("page"), "3");

  // The operator's settings; a later sync leaves them, and a user no longer listed stays.
  exec("UPDATE tg_users SET bet_mode = 'reverse', bet_ratio = '3%', bet_enabled = 1 WHERE id = 2");
  // This sync lists only user 2, with a total of 1.
  bot.SetReply(FakePlatform::kUsersPath, page(2, 1, 1, false));
  ASSERT_TRUE(syncTGUsersOnce(ctx_, *settings_, *tg_, client_, logFn_).stored);
  EXPECT_EQ(q("SELECT id, bet_mode, bet_ratio, bet_enabled FROM tg_users ORDER BY id"),
            "1|follow|1|0\n2|reverse|3%|1\n3|follow|1|0");
  EXPECT_TRUE(log_.empty());
}

TEST_F(UserSyncTest, TGPagingWithoutTotalAndFailures) {
  FakePlatform bot(FakePlatform::Kind::Bot, "id", "key");
  configure("tg", bot.BaseURL());
  // With total 0 the count is unknown. A page of 199, shorter than the page size 200, ends the
  // paging after page 1.
  bot.SetReply(FakePlatform::kUsersPath, page(1, 199, 0, false));
  auto r = syncTGUsersOnce(ctx_, *settings_, *tg_, client_, logFn_);
  EXPECT_EQ(r.pages, 1);  // a short page ends the paging
  EXPECT_EQ(r.users, 199);

  // A non-200 reply is logged once with its status and raw body, and nothing is stored.
  bot.SetReply(FakePlatform::kUsersPath, R"({"status":"error"})", 500);
  r = syncTGUsersOnce(ctx_, *settings_, *tg_, client_, logFn_);
  EXPECT_FALSE(r.stored);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], R"(TG User 同步失败: status=500 body={"status":"error"})");

  bot.SetReply(FakePlatform::kUsersPath, "not json", 200);
  r = syncTGUsersOnce(ctx_, *settings_, *tg_, client_, logFn_);
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(log_.back().rfind("TG User 同步失败: page=1 err=", 0), 0u);

  // Not configured: silent, nothing asked.
  ASSERT_FALSE(settings_->Set(ctx_, "tg_api_key", " "));
  // With the key set to a single space the platform counts as unconfigured. Clearing the recorded
  // calls and the log lets the test prove no request and no log line follow.
  bot.ClearCalls();
  log_.clear();
  EXPECT_FALSE(syncTGUsersOnce(ctx_, *settings_, *tg_, client_, logFn_).stored);
  EXPECT_TRUE(bot.Calls().empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(UserSyncTest, PartnerUsersAndThePageBound) {
  FakePlatform partner(FakePlatform::Kind::Partner, "id", "key");
  configure("mv", partner.BaseURL());
  partner.SetReply(FakePlatform::kUsersPath, page(77, 1, 1, true));
  ASSERT_TRUE(syncMVUsersOnce(ctx_, *settings_, *mv_, client_, logFn_).stored);
  // user_id 0 falls back to id; a blank nickname to the full name; blocked with a blank status.
  EXPECT_EQ(q("SELECT user_id, account, nick_name, status, bet_mode, bet_enabled FROM mv_users"),
            "77|u77|全名|1|follow|0");

  // Every page is full (200 users) and no total is given, so paging never meets a short page. It
  // stops only at the bound of 200 pages, with each request recorded.
  partner.SetReply(FakePlatform::kUsersPath, page(1, 200, 0, true));
  partner.ClearCalls();
  auto r = syncMVUsersOnce(ctx_, *settings_, *mv_, client_, logFn_);
  EXPECT_TRUE(r.stored);
  EXPECT_EQ(r.pages, 200);
  EXPECT_EQ(partner.CallsTo(FakePlatform::kUsersPath).size(), 200u);
}

}  // namespace
}  // namespace vo28::follow
