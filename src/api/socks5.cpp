/*
 * Carries a TCP connection through a SOCKS5 proxy as a state machine that never blocks. Begin and
 * Resolved pick the proxy's addresses, and connectNext starts a non-blocking connect. Each Step
 * then sends or receives as much of the current message as the socket allows, and afterRead
 * chooses the next message from each answer. The phase decides which readiness Events asks for and
 * which deadline applies, and Stop names a failure after the phase it reached. driveHere is the
 * poll-based driver behind DialContext and handshake.
 */
#include "api/socks5.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// Limit on proxy lookup plus TCP connect, counted from construction and capped by the caller's
// limit.
constexpr auto kConnectLimit = std::chrono::seconds(10);
// Handshake budget counted from the moment the connection stands, used only when no handshakeBy is
// given.
constexpr auto kHandshakeBudget = std::chrono::seconds(15);

std::string sysText(int e) {
  std::string s = std::strerror(e);
  // strerror's text with its first letter lower-cased, so "Connection refused" becomes "connection
  // refused" inside longer messages.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

Error sysError(std::string_view op, int e) {
  // ETIMEDOUT maps to the Timeout kind, which isRetriableNetErr retries; every other errno maps to
  // Other.
  Kind k = e == ETIMEDOUT ? Kind::Timeout : Kind::Other;
  return NetError(std::string(op) + ": " + sysText(e), k, e);
}

Error timeoutError() { return NetError("i/o timeout", Kind::Timeout, 0); }

}  // namespace

socks5Dial::socks5Dial(const socks5Dialer& d, std::string target, SteadyTime now,
                       std::optional<SteadyTime> handshakeBy, SteadyTime limit)
    : d_(d), target_(std::move(target)), handshakeBy_(handshakeBy), limit_(limit),
      connectBy_(std::min<SteadyTime>(now + kConnectLimit, limit)) {}

socks5Dial::~socks5Dial() {
  // An adopted descriptor belongs to the caller and stays open, and a taken one is already -1
  // here.
  if (fd_ >= 0 && owned_) ::close(fd_);
}

void socks5Dial::Begin(SteadyTime now) {
  if (auto err = SplitHostPort(d_.addr, host_, port_)) {
    // The phase leaves Lookup first, so Stop reports a malformed proxy address as a dial error
    // without a "lookup" part.
    phase_ = Phase::Connecting;
    return Stop(err);
  }
  std::vector<SockAddr> literal;
  // A proxy given as an IP literal goes straight to connecting. For a name, the phase stays Lookup
  // until the driver calls Resolved.
  if (ParseAddress(host_, port_, literal)) Resolved(std::move(literal), now);
  // Otherwise a name: the driver looks it up away from its thread.
}

void socks5Dial::Resolved(const Result<std::vector<SockAddr>>& addrs, SteadyTime now) {
  // A result that arrives after the dial has moved on or already failed is ignored.
  if (phase_ != Phase::Lookup) return;
  if (addrs.err) return Stop(addrs.err);
  addrs_ = addrs.value;
  next_ = 0;
  phase_ = Phase::Connecting;
  connectNext(now);
}

void socks5Dial::Adopt(int fd, SteadyTime now) {
  fd_ = fd;
  owned_ = false;
  connected(now);
}

// Tries the proxy's addresses in turn until a connect is under way or has succeeded.
void socks5Dial::connectNext(SteadyTime now) {
  while (next_ < addrs_.size()) {
    const SockAddr& a = addrs_[next_++];
    // A socket that cannot be made, or a connect that fails at once, is recorded and the next
    // address is tried; only the last such error is reported.
    fd_ = ::socket(a.sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
      lastConnectErr_ = sysError("socket", errno);
      continue;
    }
    int on = 1, idle = 15;
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &idle, sizeof idle);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a.sa), a.len) == 0) return connected(now);
    if (errno == EINPROGRESS) return;  // Step finds out when it is writable
    lastConnectErr_ = sysError("connect", errno);
    ::close(fd_);
    fd_ = -1;
  }
  // With no addresses at all there is no connect error to report, so "no suitable address found"
  // is used.
  if (!lastConnectErr_) lastConnectErr_ = NetError("no suitable address found", Kind::Other);
  Stop(lastConnectErr_);
}

void socks5Dial::connected(SteadyTime now) {
  // The handshake deadline starts here, not at construction: handshakeBy if given, else now plus
  // 15 s, and never past limit.
  handshakeDeadline_ = std::min(handshakeBy_.value_or(now + kHandshakeBudget), limit_);
  // Lengths of the RFC 1929 fields are one byte: longer credentials cannot be sent intact.
  if (d_.user && (d_.user->user.size() > 255 || d_.user->password.size() > 255)) {
    return fail(Error::New("SOCKS5 用户名或密码过长（最多 255 字节）"));
  }
  // The greeting offers user/password alongside no authentication only when credentials are set.
  // afterRead accepts method 2 or 0 in the answer.
  write(Phase::ReadGreeting, d_.user ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3));
}

void socks5Dial::write(Phase next, std::string bytes) {
  // The phase passed in is the read that follows; write maps it to the matching write phase, and
  // Step switches to that read once every byte is sent.
  phase_ = next == Phase::ReadGreeting ? Phase::WriteGreeting
           : next == Phase::ReadAuth   ? Phase::WriteAuth
                                       : Phase::WriteRequest;
  out_ = std::move(bytes);
  off_ = 0;
}

void socks5Dial::read(Phase next, std::size_t n) {
  phase_ = next;
  in_.clear();
  // Clears the buffer; Step then receives until exactly n bytes are in.
  need_ = n;
}

short socks5Dial::Events() const {
  switch (phase_) {
    case Phase::Connecting:
    case Phase::WriteGreeting:
    case Phase::WriteAuth:
    // Connect completion and sends wait for writability; every read phase, and Lookup, waits for
    // readability.
    case Phase::WriteRequest: return POLLOUT;
    default: return POLLIN;
  }
}

SteadyTime socks5Dial::Deadline() const {
  // Lookup and connect run against connectBy_, and all handshake phases run against
  // handshakeDeadline_.
  return phase_ == Phase::Lookup || phase_ == Phase::Connecting ? connectBy_ : handshakeDeadline_;
}

int socks5Dial::Take() {
  // Hands the descriptor over and leaves -1, so the destructor will not close it.
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void socks5Dial::fail(Error err) {
  // An adopted descriptor is neither closed nor cleared, so Fd() still returns it after a failure.
  if (fd_ >= 0 && owned_) ::close(fd_);
  if (owned_) fd_ = -1;
  err_ = std::move(err);
  phase_ = Phase::Failed;
}

void socks5Dial::Stop(const Error& cause) {
  auto wrap = [&](const char* prefix) { return Error::Wrap(std::string(prefix) + cause.message(), cause); };
  auto* d = cause.As<NetErrorDetail>();
  const Kind kind = d ? d->kind : Kind::Other;
  switch (phase_) {
    case Phase::Lookup:
    case Phase::Connecting: {
      // Connect-stage errors become "dial tcp <addr>: [lookup <host>: ]<cause>" with the cause's
      // kind and errno kept, and are then wrapped with the proxy address.
      std::string what = "dial tcp " + d_.addr + ": ";
      if (phase_ == Phase::Lookup) what += "lookup " + host_ + ": ";
      Error e = NetError(what + cause.message(), kind, d ? d->sys_errno : 0, 0);
      return fail(Error::Wrap("连接代理 " + d_.addr + " 失败: " + e.message(), e));
    }
    case Phase::WriteGreeting: return fail(wrap("SOCKS5 握手失败: "));
    case Phase::ReadGreeting: return fail(wrap("SOCKS5 握手响应读取失败: "));
    case Phase::WriteAuth: return fail(wrap("SOCKS5 认证发送失败: "));
    case Phase::ReadAuth: return fail(wrap("SOCKS5 认证响应读取失败: "));
    case Phase::WriteRequest: return fail(wrap("SOCKS5 连接请求发送失败: "));
    case Phase::ReadReply: return fail(wrap("SOCKS5 连接响应读取失败: "));
    case Phase::ReadNameLength:
    case Phase::ReadBound: return fail(wrap("SOCKS5 响应读取失败: "));
    case Phase::Connected:
    // A dial that has already ended keeps its first outcome.
    case Phase::Failed: return;
  }
}

void socks5Dial::Step(SteadyTime now) {
  while (!Done()) {
    switch (phase_) {
      case Phase::Lookup: return;
      case Phase::Connecting: {
        int soerr = 0;
        socklen_t len = sizeof soerr;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr) {
          lastConnectErr_ = sysError("connect", soerr);
          ::close(fd_);
          fd_ = -1;
          connectNext(now);
          continue;
        }
        sockaddr_storage peer;
        socklen_t plen = sizeof peer;
        // A failing getpeername means the connect has not completed yet, so Step waits for the
        // next readiness.
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) return;  // still under way
        connected(now);
        continue;
      }
      case Phase::WriteGreeting:
      case Phase::WriteAuth:
      case Phase::WriteRequest: {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. After a short send, off_ has
        // advanced and the loop sends the rest.
        ssize_t n = ::send(fd_, out_.data() + off_, out_.size() - off_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN || errno == EWOULDBLOCK) return;
          Stop(sysError("write", errno));
          return;
        }
        off_ += static_cast<std::size_t>(n);
        if (off_ < out_.size()) continue;
        // Only the reply's first 4 bytes are read at first, because their address type decides how
        // many bytes follow.
        if (phase_ == Phase::WriteGreeting) read(Phase::ReadGreeting, 2);
        else if (phase_ == Phase::WriteAuth) read(Phase::ReadAuth, 2);
        else read(Phase::ReadReply, 4);
        continue;
      }
      default: {
        // Exactly what the step needs: the bytes after the reply are the target's.
        char buf[258];
        // buf's 258 bytes cover the longest read: a name of up to 255 bytes plus 2 port bytes,
        // which is 257.
        ssize_t r = ::recv(fd_, buf, need_ - in_.size(), MSG_DONTWAIT);
        if (r < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN || errno == EWOULDBLOCK) return;
          Stop(sysError("read", errno));
          return;
        }
        if (r == 0) {
          // EOF before any byte of the answer is EndOfStream, which isRetriableNetErr retries. EOF
          // in the middle of an answer is Other.
          Stop(in_.empty() ? NetError("EOF", Kind::EndOfStream) : NetError("unexpected EOF", Kind::Other));
          return;
        }
        in_.append(buf, static_cast<std::size_t>(r));
        if (in_.size() == need_) afterRead();
        continue;
      }
    }
  }
}

// A whole answer of the current step came in.
void socks5Dial::afterRead() {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in_[i]); };
  switch (phase_) {
    case Phase::ReadGreeting:
      // The greeting answer is the version followed by the chosen method: 2 asks for
      // user/password, 0 for none, and anything else fails.
      if (byte(0) != 5) return fail(Error::New("SOCKS5 代理响应异常（版本 " + std::to_string(byte(0)) + "）"));
      if (byte(1) == 2) {
        if (!d_.user) return fail(Error::New("SOCKS5 代理要求用户名/密码"));
        std::string auth;
        // The auth message is version 1 followed by the user and the password, each preceded by
        // its one-byte length; connected has already checked that both lengths fit.
        auth.push_back('\x01');
        auth.push_back(static_cast<char>(d_.user->user.size()));
        auth += d_.user->user;
        auth.push_back(static_cast<char>(d_.user->password.size()));
        auth += d_.user->password;
        return write(Phase::ReadAuth, std::move(auth));
      }
      if (byte(1) != 0) return fail(Error::New("SOCKS5 代理不支持认证方式 " + std::to_string(byte(1))));
      return sendRequest();
    case Phase::ReadAuth:
      // Only the second byte, the status, is checked; 0 means accepted.
      if (byte(1) != 0) return fail(Error::New("SOCKS5 代理用户名或密码错误"));
      return sendRequest();
    case Phase::ReadReply:
      if (byte(1) != 0) return fail(Error::New("SOCKS5 代理拒绝连接（code=" + std::to_string(byte(1)) + "）"));
      // The fourth reply byte is the bound address's type. That address and its 2-byte port are
      // read and dropped: type 1 needs 6 more bytes and type 4 needs 18.
      switch (byte(3)) {
        case 1: return read(Phase::ReadBound, 4 + 2);
        case 4: return read(Phase::ReadBound, 16 + 2);
        case 3: return read(Phase::ReadNameLength, 1);
        default: return fail(Error::New("SOCKS5 响应地址类型异常（" + std::to_string(byte(3)) + "）"));
      }
    // A length byte of 11, for example, asks for 13 more bytes: the name plus the port.
    case Phase::ReadNameLength: return read(Phase::ReadBound, byte(0) + 2u);
    // Only now is the socket positioned at the target's data; Done becomes true and Step stops.
    case Phase::ReadBound: phase_ = Phase::Connected; return;
    default: return;
  }
}

void socks5Dial::sendRequest() {
  std::string host, port;
  if (auto err = SplitHostPort(target_, host, port)) {
    return fail(Error::Wrap("目标地址异常 " + Quote(target_) + ": " + err.message(), err));
  }
  int portnum = 0;
  // The port must be 1 to 6 digits, which keeps stoi from throwing. The range check then rejects 0
  // and values above 65535, such as "99999".
  bool digits = !port.empty() && port.size() <= 6;
  for (char c : port) digits = digits && c >= '0' && c <= '9';
  if (digits) portnum = std::stoi(port);
  if (!digits || portnum < 1 || portnum > 65535) return fail(Error::New("目标端口异常 " + Quote(port)));
  if (host.size() > 255) return fail(Error::New("目标域名过长"));
  // The connect request uses address type 3, a host name, so the proxy resolves the target.
  std::string req("\x05\x01\x00\x03", 4);
  req.push_back(static_cast<char>(host.size()));
  req += host;
  // The port goes in network byte order, so 443 becomes the bytes 0x01 and 0xBB.
  req.push_back(static_cast<char>(portnum >> 8));
  req.push_back(static_cast<char>(portnum & 0xff));
  write(Phase::ReadReply, std::move(req));
}

namespace {

// Drives a dial on this thread until it ends.
void driveHere(socks5Dial& dial, int cancel_fd) {
  while (!dial.Done()) {
    auto now = steady_clock::now();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(dial.Deadline() - now).count();
    if (left <= 0) return dial.Stop(timeoutError());
    pollfd p[2] = {{dial.Fd(), dial.Events(), 0}, {cancel_fd, POLLIN, 0}};
    // Poll waits at most one second at a time, so the deadline is rechecked at least that often.
    // The cancel descriptor is watched only when it is not -1.
    int n = ::poll(p, cancel_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return dial.Stop(sysError("poll", errno));
    }
    if (cancel_fd >= 0 && (p[1].revents & POLLIN)) {
      return dial.Stop(NetError("operation was canceled", Kind::Canceled, ECANCELED));
    }
    // Any revents, including error or hang-up, lead to a Step, which finds the failure through its
    // own send, recv or SO_ERROR.
    if (p[0].revents) dial.Step(steady_clock::now());
  }
}

}  // namespace

Result<int> socks5Dialer::DialContext(std::string_view target, SteadyTime deadline, int cancel_fd) const {
  auto now = steady_clock::now();
  // The caller's deadline serves as both the handshake deadline and the overall limit, so the
  // connect gets at most 10 s and never runs past it.
  socks5Dial dial(*this, std::string(target), now, deadline, deadline);
  dial.Begin(now);
  // The proxy name lookup blocks this thread before polling starts.
  if (dial.NeedsLookup()) dial.Resolved(LookupHostNow(dial.ProxyHost(), dial.ProxyPort()), steady_clock::now());
  driveHere(dial, cancel_fd);
  if (dial.Err()) return dial.Err();
  // On success the descriptor passes to the caller; on failure fail has already closed it.
  return dial.Take();
}

Error socks5Dialer::handshake(int fd, std::string_view target, SteadyTime deadline, int cancel_fd) const {
  auto now = steady_clock::now();
  socks5Dial dial(*this, std::string(target), now, deadline, deadline);
  // The adopted descriptor stays the caller's whatever the outcome, and only the error is
  // returned.
  dial.Adopt(fd, now);
  driveHere(dial, cancel_fd);
  return dial.Err();
}

}  // namespace vo28::api
