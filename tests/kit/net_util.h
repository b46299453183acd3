#pragma once
// Small socket helpers of the test kit.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo28::testkit {

// A listening TCP socket on 127.0.0.1 with a free port.
int ListenLoopback(int& port);
// A port that was free a moment ago.
int FreePort();
// Connects to host:port (blocking); -1 on failure.
int ConnectTCP(const std::string& host, int port);
bool WriteAll(int fd, const std::string& data);
// Reads exactly n bytes; false when the peer closed first.
bool ReadExact(int fd, std::string& out, std::size_t n);
// Copies bytes both ways until one side closes; closes neither descriptor.
void Relay(int a, int b);
// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeout_ms = 5000);

// Accepts connections on a free loopback port and serves each on its own thread. Destroying it
// stops accepting, shuts every connection down, joins the threads and closes the sockets.
class LoopbackAcceptor {
 public:
  explicit LoopbackAcceptor(std::function<void(int fd)> serve);
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;
  int Port() const { return port_; }

 private:
  std::function<void(int)> serve_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_;
  std::mutex mu_;
  std::vector<std::thread> conns_;
  std::vector<int> fds_;
};

}  // namespace vo28::testkit
