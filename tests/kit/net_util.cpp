/*
 * Gives the test kit plain blocking socket helpers: a loopback listener, a TCP connect by host
 * name, exact-length reads and full writes, and a two-way relay. LoopbackAcceptor ties them
 * together by running one accept thread that starts a thread per connection and records its
 * descriptor. Its destructor must stop accepting before it shuts down the recorded connections, or
 * a new one could slip in unrecorded.
 */
#include "kit/net_util.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vo28::testkit {

int ListenLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel choose a free port, which getsockname reads back.
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 512);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// The listener is closed at once, so another process may take the port before the caller uses it.
int FreePort() {
  int port = 0;
  int fd = ListenLoopback(port);
  ::close(fd);
  return port;
}

int ConnectTCP(const std::string& host, int port) {
  addrinfo hints{};
  // AF_UNSPEC allows both IPv4 and IPv6 results; the first address that connects wins, and -1
  // means every address failed or the name did not resolve.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (auto* ai = res; ai; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd >= 0 && ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(res);
  return fd;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into a failed send rather than SIGPIPE.
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadExact(int fd, std::string& out, std::size_t n) {
  // out is cleared first; after a failure it still holds the partial bytes read so far.
  out.clear();
  char buf[512];
  while (out.size() < n) {
    // Never asks for more than is still missing, so bytes after the n wanted stay in the socket.
    ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) return false;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return true;
}

void Relay(int a, int b) {
  char buf[16384];
  for (;;) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // Thirty seconds with no traffic either way, or a poll error, ends the relay.
    if (::poll(p, 2, 30000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!p[i].revents) continue;
      int from = i == 0 ? a : b, to = i == 0 ? b : a;
      ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      if (!WriteAll(to, std::string(buf, static_cast<std::size_t>(n)))) return;
    }
  }
}

bool WaitForPort(int port, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Retries every 20 ms until the deadline; each successful probe connection is closed at once.
  while (std::chrono::steady_clock::now() < until) {
    int fd = ConnectTCP("127.0.0.1", port);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

LoopbackAcceptor::LoopbackAcceptor(std::function<void(int)> serve) : serve_(std::move(serve)) {
  listen_fd_ = ListenLoopback(port_);
  accept_ = std::thread([this] {
    for (;;) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Fails once the destructor shuts down and closes the listening socket, which ends this
      // thread.
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      // Each descriptor is recorded so the destructor can shut it down; connection threads are
      // joined only at destruction.
      fds_.push_back(fd);
      conns_.emplace_back([this, fd] { serve_(fd); });
    }
  });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  // Joining the accept thread first means no connection is added while the rest are being shut
  // down.
  accept_.join();
  std::vector<std::thread> conns;
  {
    std::lock_guard lock(mu_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    conns.swap(conns_);
  }
  for (auto& t : conns) t.join();
  // Descriptors are closed only after every serve thread has returned, so none is closed while
  // still in use.
  for (int fd : fds_) ::close(fd);
}

}  // namespace vo28::testkit
