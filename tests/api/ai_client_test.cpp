// The AI chat client against a loopback OpenAI-compatible service: the model list, the chat
// body, the bearer key (also across redirects), the failure answers and the one resend.

#include <gtest/gtest.h>

#include <chrono>

#include "api/ai_client.h"
#include "api/secret_mask.h"
#include "kit/fake_ai.h"

namespace vo28::api {
namespace {

using testkit::FakeAIService;

class AIClientTest : public ::testing::Test {
 protected:
  FakeAIService ai;
  Client client = NewClient();
  Context ctx = Context::Background();
  const std::vector<AIChatMessage> msgs{{"system", "你是分析师"}, {"user", "下一期?"}};
};

TEST_F(AIClientTest, ModelListTrimsIdsAndSendsTheBearerKey) {
  auto r = FetchAIModels(client, ctx, "  " + ai.BaseURL() + "/// ", " sk-abc ");
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.models, (std::vector<std::string>{"deepseek-chat", "deepseek-reasoner"}));
  auto calls = ai.CallsTo("/models");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Header("Authorization"), "Bearer sk-abc");
  EXPECT_EQ(calls[0].Header("Accept"), "application/json");

  ai.ClearCalls();
  r = FetchAIModels(client, ctx, ai.BaseURL(), "   ");
  EXPECT_FALSE(ai.CallsTo("/models").at(0).HasHeader("Authorization"));
  EXPECT_EQ(FetchAIModels(client, ctx, " / ", "k").err.message(), "AI URL 不能为空");
}

TEST_F(AIClientTest, ChatBodyAndTemperatureClamp) {
  struct Case {
    double temperature;
    std::string tail;
  };
  const Case cases[] = {{0.85, R"(,"temperature":0.85})"}, {3.5, R"(,"temperature":2})"}, {0, "}"}, {-1, "}"}};
  for (const auto& c : cases) {
    ai.ClearCalls();
    auto r = FetchAIChatCompletionWithTemp(client, ctx, ai.BaseURL(), "sk-1", " deepseek-chat ", c.temperature, msgs);
    ASSERT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(r.text, "回答：下一期?");
    auto calls = ai.CallsTo("/chat/completions");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, std::string(R"({"model":"deepseek-chat","messages":[{"role":"system","content":"你是分析师"},)") +
                                 R"({"role":"user","content":"下一期?"}])" + c.tail);
    EXPECT_EQ(calls[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(calls[0].Header("Authorization"), "Bearer sk-1");
  }
  EXPECT_EQ(FetchAIChatCompletionWithTemp(client, ctx, ai.BaseURL(), "k", "  ", 1, msgs).err.message(),
            "AI 模型不能为空");
  EXPECT_EQ(ai.CallsTo("/chat/completions").size(), 1u);
}

TEST_F(AIClientTest, AnswerShapesAndFailures) {
  struct Case {
    FakeAIService::Mode mode;
    std::string reply;
    std::string error;  // "" when the text is the answer
    std::string text;
  };
  const Case cases[] = {
      {FakeAIService::Mode::Normal, R"({"choices":[{"message":{"content":"  "}},{"message":{"content":"x"}}]})",
       "AI 返回内容为空", ""},
      {FakeAIService::Mode::Normal, R"({"choices":[]})", "AI 返回为空", ""},
      {FakeAIService::Mode::Normal, R"({"Choices":[{"Message":{"Content":" 大单 "}}]})", "", "大单"},
      {FakeAIService::Mode::Normal, R"({"choices":[{"message":{"content":5}}]})", "json: cannot unmarshal number", ""},
      // An error status whose body is a JSON error object reads as no choices.
      {FakeAIService::Mode::ErrorStatus, "", "AI 返回为空", ""},
      {FakeAIService::Mode::NotJSON, "", "invalid JSON", ""},
  };
  for (const auto& c : cases) {
    ai.SetMode(c.mode);
    ai.SetChatReply(c.reply);
    auto r = FetchAIChatCompletionWithTemp(client, ctx, ai.BaseURL(), "k", "deepseek-chat", 0.85, msgs);
    if (c.error.empty()) {
      ASSERT_FALSE(r.err) << r.err.message();
      EXPECT_EQ(r.text, c.text);
    } else {
      ASSERT_TRUE(r.err);
      EXPECT_EQ(r.err.message().rfind(c.error, 0), 0u) << r.err.message();
      EXPECT_FALSE(r.body.empty());
      ASSERT_TRUE(r.resp);
    }
  }
  ai.SetMode(FakeAIService::Mode::ErrorStatus);
  auto models = FetchAIModels(client, ctx, ai.BaseURL(), "k");
  EXPECT_FALSE(models.err);
  EXPECT_TRUE(models.models.empty());
  EXPECT_EQ(models.resp->status, 401);
  ai.SetMode(FakeAIService::Mode::NotJSON);
  EXPECT_TRUE(FetchAIModels(client, ctx, ai.BaseURL(), "k").err);
}

TEST_F(AIClientTest, StalledBodyIsAskedForOnceMore) {
  auto http = newHTTPClient(true);
  http->timeout = std::chrono::milliseconds(700);
  Client quick = NewClient(http);

  ai.StallChatBodies(1);
  auto r = FetchAIChatCompletionWithTemp(quick, ctx, ai.BaseURL(), "k", "deepseek-chat", 0.85, msgs);
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(r.text, "回答：下一期?");
  auto calls = ai.CallsTo("/chat/completions");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].body, calls[1].body);

  // Stalled twice: the first reading's error, after exactly one resend.
  ai.ClearCalls();
  ai.StallChatBodies(2);
  r = FetchAIChatCompletionWithTemp(quick, ctx, ai.BaseURL(), "k", "deepseek-chat", 0.85, msgs);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(isBodyReadDeadline(r.err)) << r.err.message();
  EXPECT_EQ(ai.CallsTo("/chat/completions").size(), 2u);

  // A service that cannot be reached is not resent.
  ai.ClearCalls();
  r = FetchAIChatCompletionWithTemp(quick, ctx, "http://127.0.0.1:1", "k", "deepseek-chat", 0.85, msgs);
  EXPECT_TRUE(r.err);
  EXPECT_FALSE(isBodyReadDeadline(r.err)) << r.err.message();
}

TEST_F(AIClientTest, BearerKeyDoesNotFollowARedirectToAnotherHost) {
  FakeAIService other;
  // "localhost" and "127.0.0.1" are two hosts for the client.
  ai.SetModelsRedirect("http://localhost:" + std::to_string(other.Port()) + "/models");
  auto r = FetchAIModels(client, ctx, ai.BaseURL(), "sk-secret-key-1234");
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(ai.CallsTo("/models").at(0).Header("Authorization"), "Bearer sk-secret-key-1234");
  auto calls = other.CallsTo("/models");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].HasHeader("Authorization"));
  EXPECT_EQ(r.models.size(), 2u);
}

TEST(SecretMaskTest, KeysAreShownMasked) {
  EXPECT_EQ(MaskSecret(""), "(empty)");
  EXPECT_EQ(MaskSecret("12345678"), "****");
  EXPECT_EQ(MaskSecret("sk-1234567890abcd"), "sk-1...abcd");
}

}  // namespace
}  // namespace vo28::api
