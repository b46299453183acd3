#pragma once
// An HTTP proxy on 127.0.0.1: CONNECT tunnels and forwarded plain requests, with an optional
// basic authorisation it insists on (407 otherwise). Records every request head it receives.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/net_util.h"

namespace vo28::testkit {

struct ProxiedRequest {
  std::string request_line;  // "CONNECT host:port HTTP/1.1" or "GET http://... HTTP/1.1"
  std::string proxy_authorization;
};

class ConnectProxy {
 public:
  // `user` empty: no authorisation asked.
  explicit ConnectProxy(std::string user = "", std::string password = "");
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int Port() const { return acceptor_->Port(); }
  std::vector<ProxiedRequest> Requests();
  // Runs for every request head the proxy read, before it connects onward and answers (a
  // CONNECT is answered only after it): what the client waits for while its connection is made.
  void OnRequest(std::function<void(const ProxiedRequest&)> f);

 private:
  void serve(int fd);
  std::string expected_auth_;
  std::mutex mu_;
  std::vector<ProxiedRequest> requests_;
  std::function<void(const ProxiedRequest&)> onRequest_;
  std::unique_ptr<LoopbackAcceptor> acceptor_;
};

// "Basic " and the base64 of user:password.
std::string BasicAuth(const std::string& user, const std::string& password);

}  // namespace vo28::testkit
