#pragma once
// A fake SOCKS5 server on 127.0.0.1. Each accepted connection runs a script that reads and
// writes bytes as the test wants; ServeStandard is the well-behaved proxy (RFC 1928/1929)
// that connects to the requested host name and relays.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/net_util.h"

namespace vo28::testkit {

class Socks5Conn {
 public:
  explicit Socks5Conn(int fd) : fd_(fd) {}
  // Reads exactly n bytes (recorded); empty optional when the peer closed first.
  std::optional<std::string> Read(std::size_t n);
  bool Write(const std::string& bytes);
  int fd() const { return fd_; }
  const std::string& Received() const { return received_; }

 private:
  int fd_;
  std::string received_;
};

class FakeSocks5 {
 public:
  using Script = std::function<void(FakeSocks5&, Socks5Conn&)>;
  explicit FakeSocks5(Script script);
  ~FakeSocks5();
  FakeSocks5(const FakeSocks5&) = delete;
  FakeSocks5& operator=(const FakeSocks5&) = delete;

  int Port() const { return acceptor_->Port(); }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(Port()); }
  // The bytes each finished connection sent before its script ended (in order of ending).
  std::vector<std::string> Received();
  // Waits (up to 5 s) until `n` connections have ended.
  bool WaitEnded(std::size_t n);
  // Host names asked for by ServeStandard, in order.
  std::vector<std::string> Targets();
  int Connections();

  // A proper SOCKS5 proxy; with `user` set it insists on user name and password. Each reply of
  // the handshake comes `stepDelay` after its request (a proxy far away).
  static void ServeStandard(FakeSocks5& self, Socks5Conn& c, const std::string& user = "",
                            const std::string& password = "",
                            std::chrono::milliseconds stepDelay = std::chrono::milliseconds(0));

 private:
  Script script_;
  std::mutex mu_;
  std::vector<std::string> received_;
  std::vector<std::string> targets_;
  int connections_ = 0;
  std::unique_ptr<LoopbackAcceptor> acceptor_;
};

}  // namespace vo28::testkit
