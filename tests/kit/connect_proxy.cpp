/*
 * Runs a loopback HTTP proxy for tests. Each accepted connection goes to serve, which reads one
 * request head, records it and runs the OnRequest hook, then checks the proxy authorisation. A
 * CONNECT is then tunnelled; a plain request is rewritten to origin form and forwarded.
 * expected_auth_ is set before the acceptor exists, and the record and hook are shared under mu_.
 */
#include "kit/connect_proxy.h"

#include <openssl/evp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/net_util.h"

namespace vo28::testkit {

std::string BasicAuth(const std::string& user, const std::string& password) {
  std::string raw = user + ":" + password;
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes: "u:p" needs 4 + 1 = 5, cut back to the 4 it returns.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return "Basic " + out;
}

ConnectProxy::ConnectProxy(std::string user, std::string password) {
  if (!user.empty()) expected_auth_ = BasicAuth(user, password);
  acceptor_ = std::make_unique<LoopbackAcceptor>([this](int fd) { serve(fd); });
}

// The connections end before the state they use.
ConnectProxy::~ConnectProxy() { acceptor_.reset(); }

std::vector<ProxiedRequest> ConnectProxy::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

void ConnectProxy::OnRequest(std::function<void(const ProxiedRequest&)> f) {
  std::lock_guard lock(mu_);
  onRequest_ = std::move(f);
}

void ConnectProxy::serve(int fd) {
  std::string buf;
  char tmp[4096];
  std::size_t end;
  // A peer that closes or fails before the blank line gets no answer.
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
  // The head keeps the CRLF of its last header line, so every line parsed below ends in one. rest
  // holds whatever followed the blank line: a body, or the first bytes of a tunnel.
  std::string head = buf.substr(0, end + 2);
  std::string rest = buf.substr(end + 4);
  ProxiedRequest pr;
  pr.request_line = head.substr(0, head.find("\r\n"));
  std::string forwarded = "";
  std::size_t pos = head.find("\r\n") + 2;
  while (pos < head.size()) {
    auto eol = head.find("\r\n", pos);
    std::string line = head.substr(pos, eol - pos);
    pos = eol + 2;
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (strcasecmp(name.c_str(), "Proxy-Authorization") == 0) {
      pr.proxy_authorization = value;
      continue;
    }
    if (strcasecmp(name.c_str(), "Proxy-Connection") == 0) continue;
    forwarded += line + "\r\n";
  }
  // The hook is copied under the lock and run outside it. A request is recorded even when it is
  // refused afterwards.
  std::function<void(const ProxiedRequest&)> hook;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(pr);
    hook = onRequest_;
  }
  if (hook) hook(pr);
  if (!expected_auth_.empty() && pr.proxy_authorization != expected_auth_) {
    WriteAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"t\"\r\n"
                 "Content-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  auto sp1 = pr.request_line.find(' ');
  auto sp2 = pr.request_line.rfind(' ');
  std::string method = pr.request_line.substr(0, sp1);
  std::string target = pr.request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = pr.request_line.substr(sp2 + 1);
  std::string hostport, path = "/";
  if (method == "CONNECT") {
    hostport = target;
  } else {
    auto s = target.find("://");
    if (s == std::string::npos) return;
    auto slash = target.find('/', s + 3);
    hostport = target.substr(s + 3, slash == std::string::npos ? std::string::npos : slash - s - 3);
    if (slash != std::string::npos) path = target.substr(slash);
    if (hostport.find(':') == std::string::npos) hostport += ":80";
  }
  auto colon = hostport.rfind(':');
  std::string host = hostport.substr(0, colon);
  // "[::1]:443" gives host "::1" once the last colon is split off.
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  int up = ConnectTCP(host, std::atoi(hostport.c_str() + colon + 1));
  if (up < 0) {
    WriteAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (method == "CONNECT") {
    WriteAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    if (!rest.empty()) WriteAll(up, rest);
  } else {
    // Proxy-Authorization and Proxy-Connection were left out of forwarded.
    WriteAll(up, method + " " + path + " " + version + "\r\n" + forwarded + "\r\n" + rest);
  }
  Relay(fd, up);
  ::close(up);
}

}  // namespace vo28::testkit
