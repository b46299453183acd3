// The bot and partner platform clients against two loopback platforms: requests on the wire,
// strictly typed replies, and the key headers that never follow a redirect to another host.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "api/platform_client.h"
#include "kit/fake_platform.h"
#include "kit/net_util.h"

namespace vo28::api {
namespace {

using testkit::FakePlatform;

class PlatformClientTest : public ::testing::Test {
 protected:
  FakePlatform bot{FakePlatform::Kind::Bot, "id-7", "key-secret-123456"};
  FakePlatform partner{FakePlatform::Kind::Partner, "mv-id", "mv-key-abcdefgh"};
  Client client = NewClient();
  Context ctx = Context::Background();
};

TEST_F(PlatformClientTest, UsersQueryClampsPagingAndSendsKeys) {
  struct Case {
    std::int64_t page, size;
    std::string keyword, want_query;
  };
  const Case cases[] = {
      {-1, 500, "", "bot_id=9&page=1&page_size=200"},
      {3, 0, "  ", "bot_id=9&page=3&page_size=20"},
      {2, 50, " 张 三 ", "bot_id=9&keyword=%E5%BC%A0+%E4%B8%89&page=2&page_size=50"},
  };
  for (const auto& c : cases) {
    bot.ClearCalls();
    auto r = ExternalUsers(client, ctx, " " + bot.BaseURL() + "// ", " id-7 ", "key-secret-123456 ", 9, c.page, c.size,
                           c.keyword);
    ASSERT_FALSE(r.err) << r.err.message();
    ASSERT_TRUE(r.reply);
    EXPECT_EQ(r.reply->Status, "ok");
    ASSERT_EQ(r.reply->List.size(), 2u);
    EXPECT_EQ(r.reply->List[1].TGUserID, 7001);
    EXPECT_EQ(r.reply->List[0].USDTBalance, "12.50");
    auto calls = bot.CallsTo(FakePlatform::kUsersPath);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "GET");
    EXPECT_EQ(calls[0].raw_query, c.want_query);
    EXPECT_EQ(calls[0].Header("X-API-ID"), "id-7");
    EXPECT_EQ(calls[0].Header("X-API-Key"), "key-secret-123456");
    EXPECT_EQ(calls[0].Header("Accept"), "application/json");
    EXPECT_FALSE(calls[0].HasHeader("Referer"));
  }
}

// Accepts one connection, keeps the raw request head and answers `reply` (empty header values
// are visible here, where the HTTP server library drops them).
class RawCapture {
 public:
  explicit RawCapture(std::string reply) {
    fd_ = testkit::ListenLoopback(port_);
    thread_ = std::thread([this, reply = std::move(reply)] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (head_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head_.append(buf, static_cast<std::size_t>(n));
      }
      testkit::WriteAll(c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(reply.size()) + "\r\n\r\n" + reply);
      ::close(c);
    });
  }
  ~RawCapture() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Head() {
    if (thread_.joinable()) thread_.join();
    return head_;
  }

 private:
  int fd_ = -1, port_ = 0;
  std::string head_;
  std::thread thread_;
};

TEST_F(PlatformClientTest, PartnerUsersAlwaysSendBotZeroAndBothKeyHeaders) {
  RawCapture raw(R"({"status":"ok","list":[],"total":0})");
  auto r = ExternalMurvaledUsers(client, ctx, raw.URL() + "/?tenant=a", "", "  ", 1, 200, "");
  ASSERT_FALSE(r.err) << r.err.message();
  std::string head = raw.Head();
  EXPECT_EQ(head.rfind("GET /api/v1/external/users?bot_id=0&page=1&page_size=200&tenant=a HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nX-API-ID:"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-API-Key:"), std::string::npos) << head;
  EXPECT_EQ(r.reply->Status, "ok");
}

TEST_F(PlatformClientTest, BotCurrentBetsAndBatch) {
  auto one = ExternalCurrentIssueBets(client, ctx, bot.BaseURL(), "id-7", "key-secret-123456", 4, 88);
  ASSERT_FALSE(one.err) << one.err.message();
  EXPECT_EQ(bot.CallsTo(FakePlatform::kBetsPath).at(0).raw_query, "bot_id=4&tg_user_id=88");
  ASSERT_EQ(one.reply->BetOrders.size(), 1u);
  EXPECT_EQ(one.reply->BetOrders[0].BetAmount, "20.00");
  EXPECT_EQ(one.reply->TGUserID, 88);
  EXPECT_EQ(one.resp->status, 200);

  auto batch = ExternalCurrentIssueBetsBatch(client, ctx, bot.BaseURL(), "id-7", "key-secret-123456", 4,
                                             {{11, 0}, {12, 0}, {0, 5}});
  ASSERT_FALSE(batch.err) << batch.err.message();
  auto calls = bot.CallsTo(FakePlatform::kBatchPath);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "POST");
  EXPECT_EQ(calls[0].body, R"({"bot_id":4,"users":[{"tg_user_id":11},{"tg_user_id":12},{"tg_bot_user_id":5}]})");
  EXPECT_EQ(calls[0].Header("Content-Type"), "application/json");
  ASSERT_EQ(batch.reply->Results.size(), 3u);
  EXPECT_EQ(batch.reply->Results[2].TGBotUser, 5);
  EXPECT_EQ(batch.reply->Results[0].BetOrders.at(0).BetAmount, "5");
}

TEST_F(PlatformClientTest, PartnerBetsLeaveOutBlankParametersAndKeys) {
  auto one = ExternalMurvaledCurrentIssueBets(client, ctx, partner.BaseURL(), "mv-id", "mv-key-abcdefgh", 0,
                                              " acc1 ", "VO28", "  ");
  ASSERT_FALSE(one.err) << one.err.message();
  auto calls = partner.CallsTo(FakePlatform::kBetsPath);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].raw_query, "account=acc1&game_code=VO28");
  EXPECT_EQ(one.reply->BetOrders.at(0).PlayItemRate, "1.98");

  // No key configured: neither header is sent (and this platform refuses the call).
  partner.ClearCalls();
  auto anon = ExternalMurvaledCurrentIssueBets(client, ctx, partner.BaseURL(), " ", "", 5, "", "", "3300123");
  EXPECT_EQ(anon.resp->status, 401);
  calls = partner.CallsTo(FakePlatform::kBetsPath);
  EXPECT_EQ(calls.at(0).raw_query, "issue=3300123&user_id=5");
  EXPECT_FALSE(calls[0].HasHeader("X-API-ID"));
  EXPECT_FALSE(calls[0].HasHeader("X-API-Key"));

  auto batch = ExternalMurvaledCurrentIssueBetsBatch(client, ctx, partner.BaseURL(), "mv-id", "mv-key-abcdefgh", 0,
                                                     "VO28", "", {{7, "a7"}, {0, "b"}, {9, ""}});
  ASSERT_FALSE(batch.err) << batch.err.message();
  EXPECT_EQ(partner.CallsTo(FakePlatform::kBatchPath).at(0).body,
            R"({"game_code":"VO28","users":[{"user_id":7,"account":"a7"},{"account":"b"},{"user_id":9}]})");
  ASSERT_EQ(batch.reply->Results.size(), 3u);
  EXPECT_EQ(batch.reply->Results[0].Account, "a7");
}

TEST_F(PlatformClientTest, TypeMismatchFailsTheReplyButKeepsTheBody) {
  const std::string wrong = R"({"status":"ok","bet_orders":[{"id":1,"bet_amount":20.5}]})";
  bot.SetReply(FakePlatform::kBetsPath, wrong);
  auto r = ExternalCurrentIssueBets(client, ctx, bot.BaseURL(), "id-7", "key-secret-123456", 1, 2);
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.message().find("bet_amount"), std::string::npos) << r.err.message();
  EXPECT_FALSE(r.reply);
  EXPECT_EQ(r.body, wrong);
  ASSERT_TRUE(r.resp);
  EXPECT_EQ(r.resp->status, 200);

  const char* bad[] = {
      R"({"status":1})",                     // number for text
      R"({"status":"ok","total":"3"})",      // text for a number
      R"({"status":"ok","page":1.5})",       // fraction for an integer
      R"({"status":"ok","list":{"id":1}})",  // object for a list
      R"([1,2])",                            // not an object
      "not json",
  };
  for (const char* body : bad) {
    ExternalUsersResponse u;
    EXPECT_TRUE(DecodeExternalUsersResponse(body, u)) << body;
  }
  // Member names in any letter case, nulls and unknown members are fine.
  ExternalUsersResponse u;
  ASSERT_FALSE(DecodeExternalUsersResponse(R"({"STATUS":"ok","Total":7,"msg":null,"extra":[1],"List":[{"Tg_User_Id":5}]})", u));
  EXPECT_EQ(u.Status, "ok");
  EXPECT_EQ(u.Total, 7);
  EXPECT_EQ(u.List.at(0).TGUserID, 5);
}

// A user whose name the platform sends in another encoding (GBK bytes of 张三) is read with
// the bytes replaced, as the site's rows are: the page of users is not lost over one name.
TEST_F(PlatformClientTest, NameInAnotherEncodingReadsReplaced) {
  const std::string body = "{\"status\":\"ok\",\"total\":2,\"list\":[{\"tg_user_id\":5,\"username\":\"\xD5\xC5\xC8\xFD\"},"
                           "{\"tg_user_id\":6,\"username\":\"bob\",\"nick_name\":\"a\xFF\"}]}";
  bot.SetReply(FakePlatform::kUsersPath, body);
  auto r = ExternalUsers(client, ctx, bot.BaseURL(), "id-7", "key-secret-123456", 9, 1, 20, "");
  ASSERT_FALSE(r.err) << r.err.message();
  ASSERT_TRUE(r.reply);
  ASSERT_EQ(r.reply->List.size(), 2u);
  EXPECT_EQ(r.reply->Total, 2);
  EXPECT_EQ(r.reply->List[0].TGUserID, 5);
  EXPECT_EQ(r.reply->List[0].Username, "\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(r.reply->List[1].Username, "bob");
  EXPECT_EQ(r.reply->List[1].NickName, "a\uFFFD");
}

TEST_F(PlatformClientTest, NonOKStatusAndTransportErrorsAreReturned) {
  auto denied = ExternalCurrentIssueBets(client, ctx, bot.BaseURL(), "id-7", "wrong-key", 1, 2);
  // The status is not judged here: the error object decodes and the caller sees 401.
  EXPECT_FALSE(denied.err);
  EXPECT_EQ(denied.resp->status, 401);
  EXPECT_EQ(denied.reply->Status, "error");

  auto bad = ExternalUsers(client, ctx, "not a url", "i", "k", 1, 1, 1, "");
  EXPECT_TRUE(bad.err);
  EXPECT_FALSE(bad.resp);

  auto refused = ExternalUsers(client, ctx, "http://127.0.0.1:" + std::to_string(testkit::FreePort()), "i", "k", 1, 1,
                               1, "");
  EXPECT_TRUE(refused.err);
  EXPECT_FALSE(refused.resp);
  EXPECT_TRUE(refused.body.empty());
}

TEST_F(PlatformClientTest, KeyHeadersDoNotFollowARedirectToAnotherHost) {
  // "localhost" and "127.0.0.1" are two hosts for the client, one server for the test.
  FakePlatform other{FakePlatform::Kind::Bot, "id-7", "key-secret-123456"};
  std::string elsewhere = "http://localhost:" + std::to_string(other.Port()) + FakePlatform::kUsersPath + "?x=1";
  bot.SetRedirect(FakePlatform::kUsersPath, elsewhere);
  auto r = ExternalUsers(client, ctx, bot.BaseURL(), "id-7", "key-secret-123456", 1, 1, 20, "");
  auto first = bot.CallsTo(FakePlatform::kUsersPath);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Header("X-API-Key"), "key-secret-123456");
  auto second = other.CallsTo(FakePlatform::kUsersPath);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_FALSE(second[0].HasHeader("X-API-Key"));
  EXPECT_FALSE(second[0].HasHeader("X-API-ID"));
  EXPECT_EQ(r.resp->status, 401);  // the other host refuses a call without keys
}

}  // namespace
}  // namespace vo28::api
