#include "api/socks5.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "api/http_types.h"
#include "api/proxy.h"
#include "core/format.h"

namespace vo28::api {
namespace {

using Kind = NetErrorDetail::Kind;
using std::chrono::steady_clock;

std::string sysText(int e) {
  std::string s = std::strerror(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

Error sysError(std::string_view op, int e) {
  Kind k = e == ETIMEDOUT ? Kind::Timeout : Kind::Other;
  return NetError(std::string(op) + ": " + sysText(e), k, e);
}

// Waits until `fd` is ready for `events`; an error when the deadline passes or the request stops.
Error waitFor(int fd, short events, SteadyTime deadline, int cancel_fd) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return NetError("i/o timeout", Kind::Timeout, 0);
    pollfd p[2] = {{fd, events, 0}, {cancel_fd, POLLIN, 0}};
    int n = ::poll(p, cancel_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("poll", errno);
    }
    if (cancel_fd >= 0 && (p[1].revents & POLLIN)) {
      return NetError("operation was canceled", Kind::Canceled, ECANCELED);
    }
    if (p[0].revents) return Error();
  }
}

Error writeAll(int fd, const std::string& data, SteadyTime deadline, int cancel_fd) {
  std::size_t off = 0;
  while (off < data.size()) {
    if (auto err = waitFor(fd, POLLOUT, deadline, cancel_fd)) return err;
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return sysError("write", errno);
    }
    off += static_cast<std::size_t>(n);
  }
  return Error();
}

// Reads exactly `n` bytes: "EOF" when the peer closed before the first, "unexpected EOF" after.
Error readFull(int fd, unsigned char* buf, std::size_t n, SteadyTime deadline, int cancel_fd) {
  std::size_t off = 0;
  while (off < n) {
    if (auto err = waitFor(fd, POLLIN, deadline, cancel_fd)) return err;
    ssize_t r = ::recv(fd, buf + off, n - off, 0);
    if (r < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return sysError("read", errno);
    }
    if (r == 0) {
      return off == 0 ? NetError("EOF", Kind::EndOfStream) : NetError("unexpected EOF", Kind::Other);
    }
    off += static_cast<std::size_t>(r);
  }
  return Error();
}

Error wrapText(const char* prefix, const Error& cause) {
  return Error::Wrap(std::string(prefix) + cause.message(), cause);
}

}  // namespace

Result<int> socks5Dialer::DialContext(std::string_view target, SteadyTime deadline, int cancel_fd) const {
  auto fail = [&](const Error& cause) {
    return Result<int>(Error::Wrap("连接代理 " + addr + " 失败: " + cause.message(), cause));
  };
  std::string host, port;
  if (auto err = SplitHostPort(addr, host, port)) {
    return fail(Error::Wrap("dial tcp " + addr + ": " + err.message(), err));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    return fail(NetError("dial tcp " + addr + ": lookup " + host + ": " + gai_strerror(rc), Kind::Other));
  }
  auto connect_deadline = std::min(deadline, steady_clock::now() + std::chrono::seconds(10));
  Error last;
  int fd = -1;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      last = sysError("socket", errno);
      continue;
    }
    int on = 1, idle = 15;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    Error err;
    if (rc < 0 && errno != EINPROGRESS) {
      err = sysError("connect", errno);
    } else if (rc < 0) {
      err = waitFor(fd, POLLOUT, connect_deadline, cancel_fd);
      if (!err) {
        int soerr = 0;
        socklen_t len = sizeof soerr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr) err = sysError("connect", soerr);
      }
    }
    if (!err) break;
    auto* d = err.As<NetErrorDetail>();
    last = NetError("dial tcp " + addr + ": " + err.message(), d ? d->kind : Kind::Other, d ? d->sys_errno : 0, 0);
    ::close(fd);
    fd = -1;
    if (d && d->kind == Kind::Canceled) break;
  }
  ::freeaddrinfo(res);
  if (fd < 0) return fail(last);
  if (auto err = handshake(fd, target, deadline, cancel_fd)) {
    ::close(fd);
    return Result<int>(err);
  }
  return fd;
}

Error socks5Dialer::handshake(int fd, std::string_view target, SteadyTime deadline, int cancel_fd) const {
  // Lengths of the RFC 1929 fields are one byte: longer credentials cannot be sent intact.
  if (user && (user->user.size() > 255 || user->password.size() > 255)) {
    return Error::New("SOCKS5 用户名或密码过长（最多 255 字节）");
  }
  std::string greet = user ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
  if (auto err = writeAll(fd, greet, deadline, cancel_fd)) return wrapText("SOCKS5 握手失败: ", err);
  unsigned char buf[2];
  if (auto err = readFull(fd, buf, 2, deadline, cancel_fd)) return wrapText("SOCKS5 握手响应读取失败: ", err);
  if (buf[0] != 5) return Error::New("SOCKS5 代理响应异常（版本 " + std::to_string(buf[0]) + "）");
  if (buf[1] == 2) {
    if (!user) return Error::New("SOCKS5 代理要求用户名/密码");
    std::string auth;
    auth.push_back('\x01');
    auth.push_back(static_cast<char>(user->user.size()));
    auth += user->user;
    auth.push_back(static_cast<char>(user->password.size()));
    auth += user->password;
    if (auto err = writeAll(fd, auth, deadline, cancel_fd)) return wrapText("SOCKS5 认证发送失败: ", err);
    if (auto err = readFull(fd, buf, 2, deadline, cancel_fd)) return wrapText("SOCKS5 认证响应读取失败: ", err);
    if (buf[1] != 0) return Error::New("SOCKS5 代理用户名或密码错误");
  } else if (buf[1] != 0) {
    return Error::New("SOCKS5 代理不支持认证方式 " + std::to_string(buf[1]));
  }

  std::string host, port;
  if (auto err = SplitHostPort(target, host, port)) {
    return Error::Wrap("目标地址异常 " + Quote(target) + ": " + err.message(), err);
  }
  int portnum = 0;
  bool digits = !port.empty() && port.size() <= 6;
  for (char c : port) digits = digits && c >= '0' && c <= '9';
  if (digits) portnum = std::stoi(port);
  if (!digits || portnum < 1 || portnum > 65535) return Error::New("目标端口异常 " + Quote(port));
  if (host.size() > 255) return Error::New("目标域名过长");

  std::string req("\x05\x01\x00\x03", 4);
  req.push_back(static_cast<char>(host.size()));
  req += host;
  req.push_back(static_cast<char>(portnum >> 8));
  req.push_back(static_cast<char>(portnum & 0xff));
  if (auto err = writeAll(fd, req, deadline, cancel_fd)) return wrapText("SOCKS5 连接请求发送失败: ", err);
  unsigned char head[4];
  if (auto err = readFull(fd, head, 4, deadline, cancel_fd)) return wrapText("SOCKS5 连接响应读取失败: ", err);
  if (head[1] != 0) return Error::New("SOCKS5 代理拒绝连接（code=" + std::to_string(head[1]) + "）");
  std::size_t addrlen = 0;
  switch (head[3]) {
    case 1: addrlen = 4; break;
    case 4: addrlen = 16; break;
    case 3: {
      unsigned char l;
      if (auto err = readFull(fd, &l, 1, deadline, cancel_fd)) return wrapText("SOCKS5 响应读取失败: ", err);
      addrlen = l;
      break;
    }
    default: return Error::New("SOCKS5 响应地址类型异常（" + std::to_string(head[3]) + "）");
  }
  unsigned char rest[258];
  if (auto err = readFull(fd, rest, addrlen + 2, deadline, cancel_fd)) return wrapText("SOCKS5 响应读取失败: ", err);
  return Error();
}

}  // namespace vo28::api
