#pragma once
// A proxy on 127.0.0.1 that accepts every connection, reads whatever the client sends and never
// answers: a dead or overloaded SOCKS5 or HTTP proxy (the SOCKS5 greeting or the CONNECT request
// is read and left without a reply). One thread serves every connection, so a test or a bench may
// hold hundreds of them. A connection stays open until the client closes it or the proxy ends.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo28::testkit {

class SilentProxy {
 public:
  SilentProxy();
  ~SilentProxy();
  SilentProxy(const SilentProxy&) = delete;
  SilentProxy& operator=(const SilentProxy&) = delete;

  int Port() const { return port_; }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  // Proxy texts for an account: the same listener serves as either kind.
  std::string Socks5URL() const { return "socks5://" + Addr(); }
  std::string HTTPURL() const { return "http://" + Addr(); }

  // Connections accepted so far, and those the client has not closed yet.
  int Connections() const { return accepted_.load(); }
  int Open() const { return open_.load(); }
  // Bytes read from all connections so far.
  long long BytesReceived() const { return bytes_.load(); }
  // The bytes each connection sent, in order of acceptance (kept up to 4 KB a connection).
  std::vector<std::string> Received();

  // Wait (polling, up to `limit`) until at least `n` connections were accepted, until at least
  // `n` bytes came in all, or until no more than `n` connections are open.
  bool WaitConnections(int n, std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool WaitBytes(long long n, std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool WaitOpenAtMost(int n, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void run();

  int listen_fd_ = -1;
  int wake_fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> open_{0};
  std::atomic<long long> bytes_{0};
  std::mutex mu_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace vo28::testkit
