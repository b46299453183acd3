#pragma once
// An HTTP proxy on 127.0.0.1: CONNECT tunnels and forwarded plain requests, with an optional
// basic authorisation it insists on (407 otherwise). Records every request head it receives.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

  int Port() const { return port_; }
  std::vector<ProxiedRequest> Requests();

 private:
  void serve(int fd);
  std::string expected_auth_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_;
  std::mutex mu_;
  std::vector<std::thread> conns_;
  std::vector<int> fds_;
  std::vector<ProxiedRequest> requests_;
};

// "Basic " and the base64 of user:password.
std::string BasicAuth(const std::string& user, const std::string& password);

}  // namespace vo28::testkit
