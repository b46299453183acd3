#pragma once
// A loopback HTTP server on one thread that holds every answer until the test releases them:
// it shows how many requests can wait for their answers at once and what that costs the
// client (its threads), without any timing. Each request gets "ok" and the connection closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo28::testkit {

class HeldSite {
 public:
  HeldSite() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4096);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }
  ~HeldSite() {
    stop_ = true;
    poke();
    thread_.join();
    for (auto& [c, buf] : conns_) ::close(c);
    ::close(fd_);
    ::close(wake_);
  }
  HeldSite(const HeldSite&) = delete;
  HeldSite& operator=(const HeldSite&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Waits (real time, up to `limit`) until `n` whole requests have come in.
  bool WaitRequests(int n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return requests_ >= n; });
  }
  int Requests() {
    std::lock_guard lk(mu_);
    return requests_;
  }
  // Answers every held request, and from now on every new one at once.
  void Release() {
    released_ = true;
    poke();
  }

 private:
  void poke() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  void run() {
    std::vector<int> held;
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      for (auto& [c, buf] : conns_) fds.push_back({c, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 1000);
      if (fds[1].revents) {
        std::uint64_t v;
        [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
      }
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) break;
        conns_[c];
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        int c = fds[i].fd;
        char b[4096];
        auto n = ::read(c, b, sizeof b);
        if (n <= 0) {
          ::close(c);
          conns_.erase(c);
          std::erase(held, c);
          continue;
        }
        auto& buf = conns_[c];
        buf.append(b, static_cast<std::size_t>(n));
        if (buf.find("\r\n\r\n") != std::string::npos) {
          buf.clear();
          held.push_back(c);
          std::lock_guard lk(mu_);
          ++requests_;
          cv_.notify_all();
        }
      }
      if (released_) {
        static const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        for (int c : held) {
          [[maybe_unused]] auto n = ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
          ::close(c);
          conns_.erase(c);
        }
        held.clear();
      }
    }
  }

  int fd_ = -1, wake_ = -1, port_ = 0;
  std::atomic<bool> stop_{false}, released_{false};
  std::map<int, std::string> conns_;  // server thread
  std::mutex mu_;
  std::condition_variable cv_;
  int requests_ = 0;
  std::thread thread_;
};

}  // namespace vo28::testkit
