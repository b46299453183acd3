#pragma once
// SOCKS5 (RFC 1928) with user name and password (RFC 1929). The target is always sent as a
// host name, so the proxy resolves it. A dial is made in non-blocking steps (`socks5Dial`):
// whoever drives it waits for its socket without holding a thread or a lock for it, an I/O
// thread's epoll set in the transport, a `poll` in `DialContext`. A dead proxy then costs only
// the exchange that dials it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/name_lookup.h"
#include "core/error.h"
#include "core/time_source.h"

namespace vo28::api {

struct Socks5Auth {
  std::string user;
  std::string password;
};

class socks5Dialer {
 public:
  std::string addr;  // the proxy's host:port
  std::optional<Socks5Auth> user;

  // Opens a TCP connection to `addr` (10 s connect limit, 15 s keep-alive) and runs the
  // handshake for `target` ("host:port"), waiting on this thread. `deadline` bounds the
  // handshake; `cancel_fd`, when not -1, becomes readable when the request is stopped.
  // Returns the connected descriptor.
  Result<int> DialContext(std::string_view target, SteadyTime deadline, int cancel_fd) const;

  // The handshake on an open connection, waiting on this thread.
  Error handshake(int fd, std::string_view target, SteadyTime deadline, int cancel_fd) const;
};

// One dial through the proxy: the proxy's address, the TCP connect, the greeting, the
// authentication and the connect request, each a step taken when its socket is ready. The
// driver waits for `Fd()` to be ready for `Events()` (POLLIN or POLLOUT, the same bits as
// EPOLLIN and EPOLLOUT) and calls `Step`, and stops the dial at `Deadline()`.
class socks5Dial {
 public:
  // The connect (proxy lookup included) may take 10 s from `now`; the handshake, from the
  // moment the connection stands, `handshakeBy` when given (the request's context's deadline),
  // else 15 s. Neither goes past `limit`.
  socks5Dial(const socks5Dialer& d, std::string target, SteadyTime now, std::optional<SteadyTime> handshakeBy,
             SteadyTime limit);
  ~socks5Dial();
  socks5Dial(const socks5Dial&) = delete;
  socks5Dial& operator=(const socks5Dial&) = delete;

  // Starts the dial: connects at once to a proxy written as an IP address; for a host name
  // the dial waits for `Resolved` (`NeedsLookup`).
  void Begin(SteadyTime now);
  bool NeedsLookup() const { return phase_ == Phase::Lookup; }
  const std::string& ProxyHost() const { return host_; }
  const std::string& ProxyPort() const { return port_; }
  void Resolved(const Result<std::vector<SockAddr>>& addrs, SteadyTime now);
  // Runs the handshake on a connection that is already open; the dial never closes it.
  void Adopt(int fd, SteadyTime now);

  // Goes as far as it can without waiting.
  void Step(SteadyTime now);
  // Ends the dial with `cause` named by the step it was at ("i/o timeout" at the deadline).
  void Stop(const Error& cause);

  bool Done() const { return phase_ == Phase::Connected || phase_ == Phase::Failed; }
  const Error& Err() const { return err_; }
  int Fd() const { return fd_; }
  short Events() const;
  SteadyTime Deadline() const;
  // The connected socket, the caller's from now on.
  int Take();

 private:
  enum class Phase {
    Lookup, Connecting, WriteGreeting, ReadGreeting, WriteAuth, ReadAuth, WriteRequest, ReadReply, ReadNameLength,
    ReadBound, Connected, Failed,
  };
  void connectNext(SteadyTime now);
  void connected(SteadyTime now);
  void sendRequest();
  void afterRead();
  void fail(Error err);
  void write(Phase next, std::string bytes);
  void read(Phase next, std::size_t n);

  const socks5Dialer& d_;
  std::string target_;
  std::string host_, port_;
  std::optional<SteadyTime> handshakeBy_;
  SteadyTime limit_;
  SteadyTime connectBy_;
  SteadyTime handshakeDeadline_{};
  Phase phase_ = Phase::Lookup;
  Error err_;
  int fd_ = -1;
  bool owned_ = true;
  std::vector<SockAddr> addrs_;
  std::size_t next_ = 0;
  Error lastConnectErr_;
  std::string out_;  // bytes of the message being written
  std::size_t off_ = 0;
  std::string in_;  // bytes of the answer being read
  std::size_t need_ = 0;
};

}  // namespace vo28::api
