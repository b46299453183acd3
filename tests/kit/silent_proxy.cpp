/*
 * A proxy that accepts connections and reads from them but never answers. One background thread
 * polls the eventfd wake_fd_, the listener and every open connection. It adds new sockets, saves
 * each connection's bytes in received_ under mu_, and counts accepted, open and received bytes in
 * atomics. Tests read those counters with the Wait* helpers, which poll them. Any event on the
 * eventfd ends the thread, and the destructor writes to the eventfd before it joins the thread and
 * closes the descriptors.
 */
#include "kit/silent_proxy.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "kit/net_util.h"

namespace vo28::testkit {
namespace {

// The most bytes saved per connection in received_. bytes_ still counts every byte read past this
// limit.
constexpr std::size_t kKeptBytes = 4096;

// Checks done every 5 ms. It returns true as soon as done holds and false once limit has passed
// without it holding.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

SilentProxy::SilentProxy() {
  listen_fd_ = ListenLoopback(port_);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The thread starts last because run() reads listen_fd_ and wake_fd_ as soon as it begins.
  thread_ = std::thread([this] { run(); });
}

SilentProxy::~SilentProxy() {
  std::uint64_t one = 1;
  // Writing to the eventfd makes it readable, so poll returns and run() leaves its loop. The join
  // must come before the closes so the thread never polls a closed descriptor.
  [[maybe_unused]] auto w = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(wake_fd_);
  ::close(listen_fd_);
}

void SilentProxy::run() {
  struct Conn {
    int fd;
    std::size_t index;  // into received_
  };
  std::vector<Conn> conns;
  std::vector<pollfd> fds;
  char buf[4096];
  for (;;) {
    fds.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
    // The timeout of -1 makes poll wait with no limit. Only the wake fd, a new client or data (or
    // a close) on a connection can end the wait.
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake fd is checked first, so shutdown wins even when other sockets are ready too.
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard lock(mu_);
        // The index is taken before emplace_back, so it points at the new empty string.
        conns.push_back({fd, received_.size()});
        received_.emplace_back();
        ++accepted_;
        ++open_;
      }
    }
    // Connections accepted in this round are not in `fds` yet: only the first ones are polled.
    std::size_t polled = fds.size() - 2;
    std::vector<Conn> kept;
    kept.reserve(conns.size());
    for (std::size_t i = 0; i < conns.size(); ++i) {
      // fds[i + 2] is used because slots 0 and 1 hold the wake fd and the listener.
      if (i >= polled || !fds[i + 2].revents) {
        kept.push_back(conns[i]);
        continue;
      }
      ssize_t r = ::recv(conns[i].fd, buf, sizeof buf, 0);
      if (r > 0) {
        bytes_ += r;
        std::lock_guard lock(mu_);
        auto& got = received_[conns[i].index];
        // Appends only what fits under the cap. For example, with 4000 bytes saved and r = 200, it
        // appends min(200, 96) = 96 bytes. At 4096 it appends 0.
        got.append(buf, std::min(static_cast<std::size_t>(r), kKeptBytes - std::min(kKeptBytes, got.size())));
        kept.push_back(conns[i]);
      } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
        kept.push_back(conns[i]);
      } else {
        ::close(conns[i].fd);  // the client closed it (or reset it)
        --open_;
      }
    }
    conns.swap(kept);
  }
  for (const auto& c : conns) ::close(c.fd);
  open_ = 0;
}

std::vector<std::string> SilentProxy::Received() {
  std::lock_guard lock(mu_);
  // Returns a copy taken under mu_, so the caller never sees a string that run() is appending to.
  return received_;
}

bool SilentProxy::WaitConnections(int n, std::chrono::milliseconds limit) {
  return waitUntil([&] { return accepted_.load() >= n; }, limit);
}

bool SilentProxy::WaitBytes(long long n, std::chrono::milliseconds limit) {
  return waitUntil([&] { return bytes_.load() >= n; }, limit);
}

bool SilentProxy::WaitOpenAtMost(int n, std::chrono::milliseconds limit) {
  return waitUntil([&] { return open_.load() <= n; }, limit);
}

}  // namespace vo28::testkit
