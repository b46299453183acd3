/*
 * Serves HTTP on loopback by handing each parsed RawRequest to a test handler and carrying out the
 * RawAction it returns, which may be an answer or a deliberate failure. One acceptor thread polls
 * the listening socket and starts a serve thread per connection, keyed by a connection id in
 * threads_. A serve thread that ends moves its own std::thread into finished_, and the acceptor
 * joins those on its next accept, so finished threads are reclaimed during a run. Stop sets
 * stopped_ once, ends the acceptor first and then shuts down and joins every connection thread, so
 * no new thread can start after it has taken the list.
 */
#pragma once
// A loopback HTTP/1.1 server on raw sockets for tests that need faults a library server
// cannot give: an answer dropped after the request was read, a connection reset, an answer
// held back past the client's time-out. Keep-alive connections, one thread per connection.
// Header-only so that it joins the kit without changing its build (the engine benchmark's
// site process uses it too).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vo28::testkit {

struct RawRequest {
  std::string method;
  std::string path;
  std::string query;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Respond answers and keeps the connection open for the next request; Drop closes without
// answering; Reset closes with zero linger; Hang waits up to `hang` (or until Stop) and then
// closes unanswered; RespondThenClose answers once and closes.
struct RawAction {
  enum class Kind { Respond, Drop, Reset, Hang, RespondThenClose };
  Kind kind = Kind::Respond;
  int status = 200;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
  std::chrono::milliseconds hang{0};  // Hang: how long before the connection is closed unanswered

  // Aggregate initialisation fills kind, status and body in declaration order, so contentType
  // keeps its JSON default.
  static RawAction JSON(std::string b, int st = 200) { return RawAction{Kind::Respond, st, std::move(b)}; }
  static RawAction HTML(std::string b, int st = 200) {
    return RawAction{Kind::Respond, st, std::move(b), "text/html; charset=utf-8"};
  }
  static RawAction DropAnswer() { return RawAction{Kind::Drop}; }
  // Answers as a kept connection would, then closes it: a server ending an idle connection.
  static RawAction JSONThenClose(std::string b) { return RawAction{Kind::RespondThenClose, 200, std::move(b)}; }
  static RawAction ResetConnection() { return RawAction{Kind::Reset}; }
  static RawAction HangFor(std::chrono::milliseconds d) {
    RawAction a{Kind::Hang};
    a.hang = d;
    return a;
  }
};

// Decodes %XX and '+' of a form or query value.
inline std::string rawURLDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // Two hex digits become one byte, and i skips past them. Example: "a%2Bb+c" decodes to "a+b
      // c", while "%zz" or a '%' with fewer than two characters after it is copied unchanged.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "a=1&b=2" as a map (the last value of a repeated key wins).
inline std::map<std::string, std::string> rawParseForm(std::string_view s) {
  std::map<std::string, std::string> out;
  std::size_t pos = 0;
  // Using <= lets a trailing '&' produce one empty part that is skipped; "a=1&&b" gives a -> "1"
  // and b -> "", with the empty part between the two '&' ignored.
  while (pos <= s.size()) {
    auto amp = s.find('&', pos);
    auto part = s.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        out[rawURLDecode(part)] = "";
      } else {
        out[rawURLDecode(part.substr(0, eq))] = rawURLDecode(part.substr(eq + 1));
      }
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return out;
}

class FaultSite {
 public:
  using Handler = std::function<RawAction(const RawRequest&)>;

  // Port 0 lets the kernel choose a free port, read back by getsockname. If bind or listen fails,
  // fd_ becomes -1, no thread starts, Ok() is false and Port() stays 0; Stop copes with this.
  explicit FaultSite(Handler h, int port = 0) : handler_(std::move(h)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1024) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~FaultSite() { Stop(); }
  FaultSite(const FaultSite&) = delete;
  FaultSite& operator=(const FaultSite&) = delete;

  int Port() const { return port_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool Ok() const { return fd_ >= 0; }
  std::uint64_t Requests() const { return requests_.load(); }
  std::uint64_t Connections() {
    std::lock_guard lk(mu_);
    return nextConn_;
  }

  void Stop() {
    // exchange makes Stop run its body only once, whether it is called by the test or by the
    // destructor.
    if (stopped_.exchange(true)) return;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    // The acceptor polls with a 200 ms time-out, so it notices stopped_ and returns within that
    // time even if no connection arrives.
    if (acceptor_.joinable()) acceptor_.join();
    if (fd_ >= 0) ::close(fd_);
    std::vector<std::thread> ts;
    {
      std::lock_guard lk(mu_);
      // Only connections still in conns_ are shut down; serve removes and closes its descriptor
      // under the same lock, so a closed descriptor number is never shut down here.
      for (int c : conns_) ::shutdown(c, SHUT_RDWR);
      for (auto& [id, t] : threads_) ts.push_back(std::move(t));
      threads_.clear();
      for (auto& t : finished_) ts.push_back(std::move(t));
      finished_.clear();
    }
    cv_.notify_all();
    // Joined outside the lock, because each serve thread takes mu_ as it ends.
    for (auto& t : ts) t.join();
  }

 private:
  void acceptLoop() {
    while (!stopped_) {
      pollfd p{fd_, POLLIN, 0};
      int n = ::poll(&p, 1, 200);
      if (n <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopped_) break;
        continue;
      }
      int on = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::vector<std::thread> ended;
      {
        std::lock_guard lk(mu_);
        // Checked under mu_, so once Stop has taken threads_ no new serve thread can be added.
        if (stopped_) {
          ::close(c);
          break;
        }
        conns_.insert(c);
        const auto id = ++nextConn_;
        // The new thread cannot look up its id before this emplace, because it needs mu_ to do so
        // and this thread still holds it.
        threads_.emplace(id, std::thread([this, c, id] { serve(c, id); }));
        ended.swap(finished_);
      }
      // Threads of closed connections are joined as they end: a long run opens tens of
      // thousands of connections, and unjoined threads keep their stacks mapped.
      for (auto& t : ended) t.join();
    }
  }

  bool readMore(int c, std::string& buf) {
    char tmp[16384];
    for (;;) {
      pollfd p{c, POLLIN, 0};
      // The 200 ms poll time-out lets a blocked read notice Stop; a time-out with nothing to read
      // just polls again, while an error, end of stream or stop returns false.
      int n = ::poll(&p, 1, 200);
      if (stopped_) return false;
      if (n == 0) continue;
      if (n < 0) return false;
      auto r = ::recv(c, tmp, sizeof tmp, 0);
      if (r <= 0) return false;
      buf.append(tmp, static_cast<std::size_t>(r));
      return true;
    }
  }

  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a failed send just ends the attempt
  // silently.
  static void sendAll(int c, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      auto n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  void serve(int c, std::uint64_t id) {
    std::string buf;
    bool open = true;
    while (open && !stopped_) {
      std::size_t end;
      // Any bytes after the header block stay in buf, so a body or a pipelined next request read
      // in the same chunk is not lost.
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore(c, buf)) {
          open = false;
          break;
        }
      }
      if (!open) break;
      RawRequest req;
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      auto lineEnd = head.find("\r\n");
      std::string first = head.substr(0, lineEnd);
      auto sp1 = first.find(' ');
      auto sp2 = first.find(' ', sp1 + 1);
      req.method = first.substr(0, sp1);
      // For "GET /a?b=1 HTTP/1.1" the target is "/a?b=1", giving path "/a" and query "b=1".
      std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      auto qm = target.find('?');
      req.path = target.substr(0, qm);
      if (qm != std::string::npos) req.query = target.substr(qm + 1);
      std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        auto e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        auto line = head.substr(pos, e - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string k = line.substr(0, colon);
          for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          std::string v = line.substr(colon + 1);
          while (!v.empty() && v.front() == ' ') v.erase(0, 1);
          // Names are lower-cased and leading spaces are trimmed from values; a repeated header
          // keeps its last value.
          req.headers[k] = v;
        }
        pos = e + 2;
      }
      std::size_t len = 0;
      // With no Content-Length the body is empty and the request ends at the header block.
      if (auto cl = req.Header("content-length"); !cl.empty()) len = std::stoul(cl);
      while (buf.size() < len) {
        if (!readMore(c, buf)) {
          open = false;
          break;
        }
      }
      if (!open) break;
      req.body = buf.substr(0, len);
      buf.erase(0, len);
      // Counted before the handler runs, so Requests() includes requests that are then dropped,
      // reset or left hanging.
      requests_.fetch_add(1);
      RawAction a = handler_(req);
      if (a.kind == RawAction::Kind::Drop) break;
      if (a.kind == RawAction::Kind::Reset) {
        linger l{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        break;
      }
      if (a.kind == RawAction::Kind::Hang) {
        std::unique_lock lk(mu_);
        // wait_for releases mu_ while waiting; Stop's notify_all ends the wait early.
        cv_.wait_for(lk, a.hang, [&] { return stopped_.load(); });
        break;
      }
      // The reason phrase is always "X"; the status code comes from the action.
      std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.contentType +
                        "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
      sendAll(c, out);
      if (a.kind == RawAction::Kind::RespondThenClose) break;
    }
    std::lock_guard lk(mu_);
    conns_.erase(c);
    ::close(c);
    // The thread moves its own std::thread into finished_ to be joined later; if Stop has already
    // taken it from threads_, the lookup fails and Stop joins it instead.
    if (auto it = threads_.find(id); it != threads_.end()) {
      finished_.push_back(std::move(it->second));
      threads_.erase(it);
    }
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> requests_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<int> conns_;
  // Both the number of accepted connections and the source of connection ids.
  std::uint64_t nextConn_ = 0;
  std::map<std::uint64_t, std::thread> threads_;
  std::vector<std::thread> finished_;
};

}  // namespace vo28::testkit
