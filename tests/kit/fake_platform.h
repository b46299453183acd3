#pragma once
// A fake bot or partner platform on loopback serving the external API under /api/v1/external/:
// the users pages and the current issue's bets, one user at a time and in batches. It answers
// only requests whose X-API-ID and X-API-Key match (401 otherwise) and can be told to answer a
// path with a body of the test's choosing (to send members of the wrong JSON type).

#include <map>
#include <mutex>
#include <string>

#include "kit/fake_calls.h"

namespace vo28::testkit {

class FakePlatform : public LoopbackServer {
 public:
  enum class Kind { Bot, Partner };

  FakePlatform(Kind kind, std::string api_id, std::string api_key);
  ~FakePlatform() override;

  // Answer `path` (GET or POST) with `body` and `status` instead of the built-in answer.
  void SetReply(const std::string& path, std::string body, int status = 200);
  // Answer `path` with a redirect (302) to `location`.
  void SetRedirect(const std::string& path, std::string location);

  static constexpr const char* kUsersPath = "/api/v1/external/users";
  static constexpr const char* kBetsPath = "/api/v1/external/bets/current-issue";
  static constexpr const char* kBatchPath = "/api/v1/external/bets/current-issue/batch";

 private:
  struct Canned {
    std::string body;
    int status = 200;
    std::string location;
  };
  bool canned(const std::string& path, void* res);

  Kind kind_;
  std::string id_, key_;
  std::mutex mu_;
  std::map<std::string, Canned> replies_;
};

}  // namespace vo28::testkit
