/*
 * Registers the fake chat service's two routes on the recording base and then starts listening.
 * Both routes first check the shared failure switch, which can write an error answer and stop
 * there. /models returns a redirect if one is set and the model list otherwise. /chat/completions
 * returns the scripted reply or, when none is set, an echo of the last message, and it can hold
 * most of the body back. The setters and the handlers share mu_ because handlers run on server
 * threads. The destructor raises stopping_ before Stop so that a held-back body lets go.
 */
#include "kit/fake_ai.h"

#include <chrono>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vo28::testkit {

FakeAIService::FakeAIService() {
  // The default list includes a blank id and one padded with spaces, so a client that lists models
  // meets entries it must trim or skip.
  models_reply_ = R"({"object":"list","data":[{"id":"deepseek-chat","object":"model"},{"id":"  "},{"id":" deepseek-reasoner "}]})";

  // Returns true when it has written the whole answer and the route must return. Normal writes
  // nothing and returns false.
  auto failure = [this](httplib::Response& res) {
    switch (mode_.load()) {
      case Mode::ErrorStatus:
        res.status = 401;
        res.set_content(R"({"error":{"message":"Authentication Fails","type":"authentication_error"}})",
                        "application/json");
        return true;
      case Mode::NotJSON:
        res.status = 502;
        res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
        return true;
      case Mode::Normal:
        break;
    }
    return false;
  };

  Get("/models", [this, failure](const httplib::Request&, httplib::Response& res) {
    if (failure(res)) return;
    std::lock_guard lk(mu_);
    // A non-empty redirect takes precedence over the model list.
    if (!models_redirect_.empty()) {
      res.status = 307;
      res.set_header("Location", models_redirect_);
      return;
    }
    res.set_content(models_reply_, "application/json");
  });

  Post("/chat/completions", [this, failure](const httplib::Request& req, httplib::Response& res) {
    if (failure(res)) return;
    std::string body;
    {
      std::lock_guard lk(mu_);
      body = chat_reply_;
    }
    // An empty scripted reply selects echo mode.
    if (body.empty()) {
      // Parsing does not throw: a body that is not JSON gives a discarded value, is_object fails,
      // and last stays empty.
      auto in = nlohmann::json::parse(req.body, nullptr, false);
      std::string last;
      if (in.is_object() && in.contains("messages") && in["messages"].is_array() && !in["messages"].empty()) {
        // A last message without "content" gives "". For example, messages
        // [{"role":"user","content":"hi"}] produce an assistant content of the fixed prefix
        // followed by "hi".
        last = in["messages"].back().value("content", "");
      }
      nlohmann::ordered_json out = {
          {"id", "chatcmpl-1"},
          {"object", "chat.completion"},
          {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "回答：" + last}}}}}}};
      body = out.dump();
    }
    // fetch_sub returns the old value. After StallChatBodies(2), the first two calls see 2 and 1
    // and stall, and the third sees 0 and answers in full.
    if (stall_left_.fetch_sub(1) > 0) {
      // The provider declares the full body length, so the headers promise body.size() bytes while
      // only the first 5 are sent.
      res.set_content_provider(body.size(), "application/json",
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call writes 5 bytes and returns true, so the server
                                 // calls the provider again for the rest.
                                 if (offset == 0) {
                                   sink.write(body.data(), 5);
                                   return true;
                                 }
                                 // Hold the rest back until the client gives up (or 10 s pass).
                                 for (int i = 0; i < 1000 && !stopping_.load() && sink.is_writable(); ++i) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 }
                                 // This point is reached after about 1000 × 10 ms, once stopping_
                                 // is set, or once the client has closed. Returning false aborts
                                 // the response without sending the rest.
                                 return false;
                               });
      return;
    }
    res.set_content(body, "application/json");
  });

  // Routes must all be registered before listening begins.
  Start();
}

FakeAIService::~FakeAIService() {
  stopping_ = true;  // a held-back answer lets go
  Stop();
}

void FakeAIService::SetChatReply(std::string json) {
  std::lock_guard lk(mu_);
  chat_reply_ = std::move(json);
}

void FakeAIService::SetModelsRedirect(std::string location) {
  std::lock_guard lk(mu_);
  models_redirect_ = std::move(location);
}

void FakeAIService::SetModelsReply(std::string json) {
  std::lock_guard lk(mu_);
  models_reply_ = std::move(json);
}

}  // namespace vo28::testkit
