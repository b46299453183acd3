/*
 * Runs a scripted SOCKS5 server for tests: a LoopbackAcceptor hands each accepted socket to the
 * constructor's lambda, which wraps it in a Socks5Conn, runs the script and then files away the
 * bytes that connection read. The counters and lists are shared between connection threads and the
 * test, so each is touched only under mu_.
 */
#include "kit/fake_socks5.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kit/net_util.h"

namespace vo28::testkit {

// Bytes are recorded even when the read fails, so a peer that closes mid-message still leaves its
// partial bytes in Received().
std::optional<std::string> Socks5Conn::Read(std::size_t n) {
  std::string out;
  bool ok = ReadExact(fd_, out, n);
  received_ += out;
  if (!ok) return std::nullopt;
  return out;
}

bool Socks5Conn::Write(const std::string& bytes) { return WriteAll(fd_, bytes); }

FakeSocks5::FakeSocks5(Script script) : script_(std::move(script)) {
  acceptor_ = std::make_unique<LoopbackAcceptor>([this](int fd) {
    {
      std::lock_guard lock(mu_);
      // Counted before the script runs, so Connections() includes connections still in progress
      // while Received() lists only ended ones.
      ++connections_;
    }
    Socks5Conn c(fd);
    script_(*this, c);
    ::shutdown(fd, SHUT_RDWR);
    // The socket is shut down before the entry is added, so a test that sees the entry through
    // WaitEnded also sees the connection closed.
    std::lock_guard lock(mu_);
    received_.push_back(c.Received());
  });
}

// The connections end before the state they use.
FakeSocks5::~FakeSocks5() { acceptor_.reset(); }

std::vector<std::string> FakeSocks5::Received() {
  std::lock_guard lock(mu_);
  return received_;
}

bool FakeSocks5::WaitEnded(std::size_t n) {
  // 500 rounds of 10 ms bound the wait at about 5 s.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mu_);
      if (received_.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> FakeSocks5::Targets() {
  std::lock_guard lock(mu_);
  return targets_;
}

int FakeSocks5::Connections() {
  std::lock_guard lock(mu_);
  return connections_;
}

void FakeSocks5::ServeStandard(FakeSocks5& self, Socks5Conn& c, const std::string& user,
                               const std::string& password, std::chrono::milliseconds stepDelay) {
  auto reply = [&](const std::string& bytes) {
    if (stepDelay.count() > 0) std::this_thread::sleep_for(stepDelay);
    return c.Write(bytes);
  };
  auto head = c.Read(2);
  if (!head || (*head)[0] != 5) return;
  auto methods = c.Read(static_cast<unsigned char>((*head)[1]));
  if (!methods) return;
  if (!user.empty()) {
    if (methods->find('\x02') == std::string::npos) {
      reply(std::string("\x05\xff", 2));
      return;
    }
    reply(std::string("\x05\x02", 2));
    auto ver = c.Read(2);
    if (!ver) return;
    auto u = c.Read(static_cast<unsigned char>((*ver)[1]));
    auto plen = c.Read(1);
    if (!u || !plen) return;
    auto p = c.Read(static_cast<unsigned char>((*plen)[0]));
    if (!p) return;
    if (*u != user || *p != password) {
      reply(std::string("\x01\x01", 2));
      return;
    }
    reply(std::string("\x01\x00", 2));
  } else {
    reply(std::string("\x05\x00", 2));
  }
  auto req = c.Read(4);
  if (!req) return;
  std::string host;
  if ((*req)[3] == 3) {
    auto len = c.Read(1);
    if (!len) return;
    auto h = c.Read(static_cast<unsigned char>((*len)[0]));
    if (!h) return;
    host = *h;
  } else {
    return;  // the client always sends names
  }
  auto portBytes = c.Read(2);
  if (!portBytes) return;
  // The port is big-endian: bytes 0x1F 0x90 give 31*256+144 = 8080.
  int port = (static_cast<unsigned char>((*portBytes)[0]) << 8) | static_cast<unsigned char>((*portBytes)[1]);
  {
    // Recorded before connecting, so a host that cannot be reached still appears in Targets().
    std::lock_guard lock(self.mu_);
    self.targets_.push_back(host);
  }
  int up = ConnectTCP(host, port);
  if (up < 0) {
    reply(std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    return;
  }
  reply(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
  Relay(c.fd(), up);
  ::close(up);
}

}  // namespace vo28::testkit
