#pragma once
// A fake OpenAI-compatible chat service on loopback: GET /models and POST /chat/completions.
// Switches make it answer with an error status and a JSON error object, with a body that is
// not JSON, or with a body that stalls after its first bytes (for the client's read deadline).

#include <atomic>
#include <mutex>
#include <string>

#include "kit/fake_calls.h"

namespace vo28::testkit {

class FakeAIService : public LoopbackServer {
 public:
  enum class Mode { Normal, ErrorStatus, NotJSON };

  FakeAIService();
  ~FakeAIService() override;

  void SetMode(Mode m) { mode_ = m; }
  // The first `n` chat answers send their headers and a few bytes, then stall.
  void StallChatBodies(int n) { stall_left_ = n; }
  // The chat answer's raw JSON (replaces the built-in echo of the last user message).
  void SetChatReply(std::string json);
  // The model list's raw JSON.
  void SetModelsReply(std::string json);
  // The model list answers with a redirect (307) to `location`.
  void SetModelsRedirect(std::string location);

 private:
  std::atomic<Mode> mode_{Mode::Normal};
  std::atomic<int> stall_left_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::string chat_reply_, models_reply_, models_redirect_;
};

}  // namespace vo28::testkit
