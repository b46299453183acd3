#pragma once
// Exchanges of the transport tests started with RoundTripAsync, their outcomes as they come.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/http_types.h"
#include "api/transport.h"
#include "core/context.h"

namespace vo28::api {

class Exchanges {
 public:
  int Start(Transport& t, const Context& ctx, Request req) {
    int i;
    {
      std::lock_guard lk(mu_);
      i = static_cast<int>(out_.size());
      out_.emplace_back();
    }
    t.RoundTripAsync(ctx, req, [this, i](Result<Response> r) {
      std::lock_guard lk(mu_);
      out_[i].emplace(std::move(r));
      cv_.notify_all();
    });
    return i;
  }
  // Waits until every exchange in `ids` has ended (a minute at most, so a fault fails the test
  // rather than hanging it).
  bool Wait(const std::vector<int>& ids) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(60), [&] {
      for (int i : ids) {
        if (!out_[i]) return false;
      }
      return true;
    });
  }
  int Ended(const std::vector<int>& ids) {
    std::lock_guard lk(mu_);
    int n = 0;
    for (int i : ids) n += out_[i].has_value();
    return n;
  }
  Result<Response> Get(int i) {
    std::lock_guard lk(mu_);
    return *out_[i];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::optional<Result<Response>>> out_;
};

inline Request get(const std::string& url) {
  Request r;
  r.url = url;
  return r;
}

}  // namespace vo28::api
