#include "api/transport.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <cstring>
#include <stop_token>
#include <vector>

#include "api/answer_limit.h"
#include "api/name_lookup.h"
#include "api/socks5.h"
#include "core/fiber.h"
#include "core/scheduler.h"
#include "core/format.h"
#include "core/spin_mutex.h"

namespace vo28::api {
namespace {

using Kind = NetErrorDetail::Kind;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The settings every shared transport applies.
constexpr auto kConnectTimeout = std::chrono::seconds(8);       // TCP connect (direct, HTTP proxies)
constexpr auto kTLSHandshakeTimeout = std::chrono::seconds(8);  // added to the connect phase for https
constexpr long kKeepAliveSeconds = 15;
constexpr long kMaxIdleConns = 20;
constexpr long kIdleConnTimeoutSeconds = 30;
constexpr auto kResponseHeaderTimeout = std::chrono::seconds(30);
constexpr long kExpectContinueMs = 1000;
// Idle easy handles a pool keeps (a transport has a pool per I/O thread). An easy handle
// carries some 22 KB of libcurl's own, its 16 KB receive buffer included. At a send moment every
// account on the transport has one in use at once, spread over the I/O threads; those beyond
// the kept ones were freed right after, by the hundred every issue, and left page-sized holes
// all over the heap that each heap trim then had to give back one by one. Kept up to a send
// moment of some 1,000 accounts per transport (at most about 22 MB), they are allocated once.
constexpr std::size_t kMaxIdleHandles = 256;

std::once_flag g_curl_once;
void globalInit() {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex g_ca_mu;
std::string g_test_ca;  // empty: the system roots

std::string testCA() {
  std::lock_guard lock(g_ca_mu);
  return g_test_ca;
}

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

bool validHeaderName(std::string_view k) {
  if (k.empty()) return false;
  for (unsigned char c : k) {
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  }
  return true;
}

bool validHeaderValue(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\r' || c == '\n' || c == 0 || (c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// A socket was just made for an exchange of I/O thread `loop` (under that thread's libcurl
// lock): whatever that thread knew of an earlier socket with the same number is forgotten.
void socketOpened(unsigned loop, curl_socket_t fd);

// Hands a pool nobody uses any more to its I/O thread, which ends it (see Transport::Pool).
void retirePool(Transport::Pool* p);

}  // namespace

namespace testing {
void TrustRootCA(std::string pem) {
  std::lock_guard lock(g_ca_mu);
  g_test_ca = std::move(pem);
}
}  // namespace testing

// One connection pool, of one I/O thread. Replaced by CloseIdleConnections; the old one closes
// its connections once the last exchange that uses it ends. It always ends on its own I/O
// thread, under that loop's libcurl lock (`retirePool`), wherever its last holder lets go: its
// cached sockets are then closed where the loop's epoll set and bookkeeping live, never while
// that thread may hold an event for a descriptor number that a new socket could take over.
struct Transport::Pool {
  explicit Pool(unsigned l) : loop(l) {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // A pool shared by its exchanges and its transport; the last one to let go hands it to its
  // I/O thread to end.
  static std::shared_ptr<Pool> Make(unsigned loop) { return std::shared_ptr<Pool>(new Pool(loop), &retirePool); }

  const unsigned loop;  // the I/O thread whose exchanges use it
  CURLSH* share = nullptr;
  // Every exchange on the transport takes these, hundreds at once at the top of a second.
  SpinThenBlockMutex locks[CURL_LOCK_DATA_LAST];
  std::atomic<long> active{0};  // exchanges running on this pool
  std::mutex free_mu;
  std::vector<CURL*> free;  // idle easy handles for reuse

  static void lock(CURL*, curl_lock_data d, curl_lock_access, void* p) {
    static_cast<Pool*>(p)->locks[d].lock();
  }
  static void unlock(CURL*, curl_lock_data d, void* p) { static_cast<Pool*>(p)->locks[d].unlock(); }

  // On its I/O thread, under the loop's libcurl lock: closing the cached connections goes
  // through the loop's close-socket callback.
  ~Pool() {
    for (auto* e : free) curl_easy_cleanup(e);
    curl_share_cleanup(share);
  }
  CURL* take() {
    {
      std::lock_guard lock(free_mu);
      if (!free.empty()) {
        auto* e = free.back();
        free.pop_back();
        return e;
      }
    }
    return curl_easy_init();
  }
  void give(CURL* e) {
    curl_easy_reset(e);
    std::lock_guard lock(free_mu);
    if (free.size() < kMaxIdleHandles) {
      free.push_back(e);
      return;
    }
    curl_easy_cleanup(e);
  }
};

// The state of one exchange, from its start on the caller's thread to its end under its I/O
// loop's lock; libcurl's callbacks see it.
struct Transport::Transfer {
  Response resp;
  bool in_headers = false;
  bool got_header = false;
  std::optional<SteadyTime> request_sent;
  // SOCKS. The connection through the proxy is made before libcurl gets it: the first time
  // libcurl asks for a socket the exchange has none (`wants_dial`), libcurl gives up on it before
  // anything is sent, the I/O loop dials (`dial`, steps on its epoll set) and starts the exchange
  // again, and libcurl's next ask takes the connected socket (`dialed`). An exchange whose
  // libcurl finds a kept connection never dials.
  const socks5Dialer* socks = nullptr;
  std::string target;  // host:port of this exchange
  std::optional<SteadyTime> socks_by;  // the context's deadline: the handshake's
  SteadyTime limit{};                  // the request's deadline
  bool has_limit = false;
  bool wants_dial = false;               // under the loop's libcurl lock, as are the three below
  std::unique_ptr<socks5Dial> dial;
  int dial_fd = -1;  // the dial's socket as put in the loop's epoll set
  int dialed = -1;   // the connected socket libcurl has not taken yet
  Error socks_err;
  std::atomic<std::uint64_t>* opened = nullptr;
  unsigned loop = 0;  // the I/O thread it runs on
  // The name libcurl would look up for this exchange (the site's, or the HTTP proxy's), looked
  // up by the transport's shared lookups before libcurl gets the exchange and pinned to the
  // answer, so libcurl never starts a resolver thread of its own. Empty for an IP address and
  // for SOCKS, whose dial looks up the proxy's name itself.
  std::string lookupHost, lookupPort;
  bool lookupProxy = false;
  SteadyTime started{};   // when the exchange was handed over
  SteadyTime lookupBy{};  // the end of the wait for the name: the connect budget, or the deadline
  long connectMs = 0;     // libcurl's connect budget and overall limit as set at the start
  long totalMs = 0;       // (0: none)
  bool lookupEnded = false;  // ended for its name, before libcurl had it: no socket error of its own
  bool too_large = false;
  // The request's last moment to leave, and whether the pre-request check found it passed.
  std::optional<SendLimit> leaveBefore;
  bool too_late = false;

  // What libcurl reads while the exchange runs.
  std::shared_ptr<Pool> pool;
  CURL* easy = nullptr;
  std::string url, body, method, errPrefix;
  // Apart from the record: kept inside, it made the record just over a kilobyte, which the C
  // library serves from its large-block bins after first merging every small free block, for
  // every request.
  std::unique_ptr<char[]> errbuf = std::make_unique<char[]>(CURL_ERROR_SIZE);
  std::string ca;
  curl_blob blob{};
  socks5Dialer dialer;
  std::string proxyText, resolvePin;
  curl_slist* resolve = nullptr;
  curl_slist* headers = nullptr;

  // How it ends.
  Context ctx;
  bool added = false;  // under the loop's libcurl lock
  std::atomic<bool> stopped{false};
  bool headerTimeout = false;  // under the loop's libcurl lock
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  std::function<void(Result<Response>)> done;

  explicit Transfer(const Context& c) : ctx(c) {}

  // The only place the body of an answer grows. libcurl hands the body here after gzip
  // decoding: the cap counts what the answer holds, not what crossed the wire. Returning short
  // makes libcurl end the transfer.
  static size_t onBody(char* p, size_t sz, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    const size_t len = sz * n;
    if (len > kMaxAnswerBytes - t->resp.body.size()) {
      t->too_large = true;
      t->resp.body.clear();
      t->resp.body.shrink_to_fit();
      return 0;
    }
    t->resp.body.append(p, len);
    return len;
  }
  static size_t onHeader(char* p, size_t sz, size_t n, void* ud) {
    auto* t = static_cast<Transfer*>(ud);
    std::string_view line(p, sz * n);
    t->got_header = true;
    if (line.starts_with("HTTP/")) {
      t->resp.header = Headers();  // a new answer (after 100 Continue)
      return sz * n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->resp.header.Add(std::string(TrimSpace(line.substr(0, colon))),
                         std::string(TrimSpace(line.substr(colon + 1))));
    }
    return sz * n;
  }
  // Right before the request goes out: the last moment to stop one that may no longer leave.
  static int onPrereq(void* ud, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(ud);
    if (t->leaveBefore) {
      const auto now = t->leaveBefore->Now();
      if (now >= t->leaveBefore->before) {
        t->too_late = true;
        return CURL_PREREQFUNC_ABORT;
      }
      if (t->leaveBefore->leftAt) t->leaveBefore->leftAt->store(now.time_since_epoch().count());
    }
    t->request_sent = steady_clock::now();
    return CURL_PREREQFUNC_OK;
  }
  static curl_socket_t onOpenSocket(void* ud, curlsocktype, curl_sockaddr* addr) {
    auto* t = static_cast<Transfer*>(ud);
    if (!t->socks) {
      int fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
      if (fd < 0) return CURL_SOCKET_BAD;
      socketOpened(t->loop, fd);
      return fd;
    }
    // Ignore the placeholder address: the proxy resolves and reaches the target.
    if (t->dialed < 0) {
      t->wants_dial = true;  // libcurl fails this attempt with nothing sent; the loop dials
      return CURL_SOCKET_BAD;
    }
    const int fd = t->dialed;
    t->dialed = -1;
    socketOpened(t->loop, fd);
    return fd;
  }
  static int onSockopt(void* ud, curl_socket_t fd, curlsocktype) {
    auto* t = static_cast<Transfer*>(ud);
    t->opened->fetch_add(1);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return t->socks ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
  }

  // The answer, or the error of an exchange that ended with `code`. Under the loop's libcurl lock.
  Result<Response> outcome(CURLcode code) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long oserr = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &oserr);
    // libcurl calls the pre-request callback once the connection (proxy, tunnel and TLS
    // included) stands and right before the request goes out; without it nothing was sent.
    const bool neverSent = !request_sent.has_value();
    auto mark = [neverSent](Error e) { return neverSent ? NotSent(e) : e; };
    if (stopped.load()) {
      Error cause = ctx.Err() ? ctx.Err() : ContextCanceled();
      bool deadlineHit = cause.Is(ContextDeadlineExceeded());
      return mark(NetError(errPrefix + cause.message(), deadlineHit ? Kind::Timeout : Kind::Canceled, 0, 0, cause));
    }
    if (too_late) {
      return NotSent(Error::Typed(errPrefix + "not sent: its moment to leave had passed",
                                  std::make_shared<TooLateDetail>()));
    }
    if (too_large) {
      // Whatever the site did with the request, its answer is not read: never "not sent".
      return AnswerTooLarge(errPrefix + "answer larger than " + std::to_string(kMaxAnswerBytes >> 20) +
                            " MB once decoded");
    }
    if (headerTimeout) {
      return NetError(errPrefix + "net/http: timeout awaiting response headers", Kind::Timeout, 0,
                      CURLE_OPERATION_TIMEDOUT);
    }
    if (code != CURLE_OK) {
      if (socks_err) {
        auto* d = socks_err.As<NetErrorDetail>();
        return mark(NetError(errPrefix + socks_err.message(), d ? d->kind : Kind::Other, d ? d->sys_errno : 0, code,
                             socks_err));
      }
      Kind kind = Kind::Other;
      std::string text = errbuf[0] ? std::string(errbuf.get()) : std::string(curl_easy_strerror(code));
      if (code == CURLE_OPERATION_TIMEDOUT) kind = Kind::Timeout;
      if (code == CURLE_GOT_NOTHING) {
        kind = Kind::EndOfStream;
        text = "EOF";
      }
      int err_no = lookupEnded ? 0 : static_cast<int>(oserr);
      if (err_no == ETIMEDOUT) kind = Kind::Timeout;
      if (err_no && code != CURLE_GOT_NOTHING && text.find(std::strerror(err_no)) == std::string::npos) {
        text += ": " + lowerFirst(std::strerror(err_no));
      }
      return mark(NetError(errPrefix + text, kind, err_no, code));
    }
    resp.status = static_cast<int>(status);
    return std::move(resp);
  }
};

namespace {

constexpr unsigned kIOThreads = 4;
// How often the I/O thread looks for answers whose headers are overdue; their sockets stay
// quiet, so nothing else wakes it for them.
constexpr auto kHeaderCheckEvery = std::chrono::seconds(1);

// One I/O thread with one multi handle: it runs every exchange handed to it, of any transport
// (each easy handle keeps its own transport's share handle, so its connection pool). It drives
// libcurl by its socket interface: an epoll set holds the sockets libcurl asks to watch, and
// only a socket that is ready, or libcurl's own time-out, costs work. (The polling interface
// walked every running exchange, with a poll of its socket, each time any answer came: at a
// send moment hundreds of times a second over hundreds of exchanges.) A caller starts its
// exchange on libcurl itself when the thread is not using it (asleep, mostly); otherwise it is
// queued, and an eventfd in the same set brings the thread a new exchange or a stopped one.
class IOLoop {
 public:
  using TransferPtr = std::shared_ptr<Transport::Transfer>;

  IOLoop()
      : multi_(curl_multi_init()),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!multi_ || epoll_ < 0 || wake_ < 0) std::abort();  // no network at all without them
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxIdleConns);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &IOLoop::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &IOLoop::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    std::thread([this] { run(); }).detach();
  }

  void Add(TransferPtr t) {
    // Started here, on the caller's thread, when the I/O thread is not using libcurl now: the
    // request goes out at once, and the I/O thread, asleep, is woken only by the answer. Handing
    // it over instead costs a wake of that thread for every request, some 600 a second at 500
    // accounts. Through a SOCKS proxy too: a dial it starts only begins its connect here.
    if (curlMu_.try_lock()) {
      std::unique_lock cl(curlMu_, std::adopt_lock);
      startLocked(t);
      runTimerLocked();
      // The thread sleeps until its planned time: a time-out of libcurl that comes sooner (the
      // wait for a 100-continue, say), or the end of a dial's step, needs it awake earlier.
      const bool sooner = (timer_ && *timer_ < plannedWake_) || (t->dial && t->dial->Deadline() < plannedWake_) ||
                          (resolving_.contains(t.get()) && t->lookupBy < plannedWake_);
      cl.unlock();
      if (sooner) wake();
      return;
    }
    bool first;
    {
      std::lock_guard lk(mu_);
      first = queueEmpty();
      adds_.push_back(std::move(t));
    }
    if (first) wake();
  }

  // The lookup of a name an exchange of this thread waits for ended (on the lookup's thread):
  // a site's or an HTTP proxy's, or a SOCKS proxy's for a dial.
  void Resolved(std::weak_ptr<Transport::Transfer> t, Addresses addrs) {
    bool first;
    {
      std::lock_guard lk(mu_);
      first = queueEmpty();
      lookups_.emplace_back(std::move(t), std::move(addrs));
    }
    if (first) wake();
  }

  // A socket made for one of this thread's exchanges (under curlMu_): an earlier socket with
  // its number was closed, which took it out of the set, perhaps without a word from libcurl.
  // It is a connection's: one of the few sockets that may stay in the set while nobody waits on
  // it (see onSocket).
  void Opened(curl_socket_t s) {
    watched_.erase(s);
    conns_.insert(s);
  }

  // Exchanges handed to this thread and not yet finished.
  int Active() const { return active_.load(std::memory_order_relaxed); }
  void Reserve() { active_.fetch_add(1, std::memory_order_relaxed); }

  void Cancel(TransferPtr t) {
    bool first;
    {
      std::lock_guard lk(mu_);
      first = queueEmpty();
      cancels_.push_back(std::move(t));
    }
    if (first) wake();
  }

  // A pool no exchange or transport holds any more: ended on this thread, under curlMu_, as a
  // stopped exchange is. Rare (a login's retry, a transport's end), so it always wakes.
  void Retire(Transport::Pool* p) {
    {
      std::lock_guard lk(mu_);
      retired_.push_back(p);
    }
    wake();
  }

  // libcurl closes a socket of this thread's exchanges or of a pool ending here (always under
  // curlMu_): it leaves the set and the bookkeeping before its number can be given to another.
  static int onCloseSocket(void* ud, curl_socket_t s) {
    auto* self = static_cast<IOLoop*>(ud);
    if (self->watched_.count(s)) self->unwatch(s);
    self->conns_.erase(s);
    return ::close(s);
  }

  // Sockets this thread keeps in its set (tests).
  std::size_t SocketsWatched() {
    std::lock_guard cl(curlMu_);
    return watched_.size();
  }

 private:
  bool queueEmpty() const { return adds_.empty() && cancels_.empty() && lookups_.empty(); }

  // Only the change from no queued work to some needs a wake: the thread takes the whole queue
  // at once after the wake it already has.
  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  // libcurl names a socket to watch, to watch differently, or to forget. Under curlMu_.
  //
  // A kept connection's socket that libcurl stops watching at the end of an exchange stays in
  // the set, waiting for its answer as before: the next exchange on it, most likely within the
  // second, then costs no call at all, where taking it out and putting it back cost two
  // `epoll_ctl` for every request. If something comes on it meanwhile (the server closed it),
  // the wake takes it out (`idleEvent`), so a socket nobody waits on never wakes the thread
  // twice. One watched for writing is taken out at once: it would be ready at every wait. So is
  // any socket that is not a connection's (libcurl's resolver wakes it through a socket of its
  // own, which it closes without the close-socket callback): kept, it would stay in the books
  // after its close, counted as watched until a socket of this thread took over its number.
  static int onSocket(CURL*, curl_socket_t s, int what, void* ud, void*) {
    auto* self = static_cast<IOLoop*>(ud);
    auto at = self->watched_.find(s);
    if (what == CURL_POLL_REMOVE || (what & (CURL_POLL_IN | CURL_POLL_OUT)) == 0) {
      if (at == self->watched_.end()) return 0;
      if ((at->second.events & EPOLLOUT) || !self->conns_.contains(s)) {
        self->unwatch(s);
      } else {
        at->second.wanted = false;
      }
      return 0;
    }
    epoll_event ev{};
    if (what & CURL_POLL_IN) ev.events |= EPOLLIN;
    if (what & CURL_POLL_OUT) ev.events |= EPOLLOUT;
    ev.data.fd = s;
    if (at == self->watched_.end()) {
      if (::epoll_ctl(self->epoll_, EPOLL_CTL_ADD, s, &ev) != 0 && errno == EEXIST) {
        ::epoll_ctl(self->epoll_, EPOLL_CTL_MOD, s, &ev);
      }
      self->watched_.emplace(s, Watched{ev.events, true});
      return 0;
    }
    if (at->second.events != ev.events &&
        ::epoll_ctl(self->epoll_, EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT) {
      ::epoll_ctl(self->epoll_, EPOLL_CTL_ADD, s, &ev);
    }
    at->second = Watched{ev.events, true};
    return 0;
  }

  // libcurl wants to be called back after `ms` (-1: no time-out pending). Under curlMu_.
  static int onTimer(CURLM*, long ms, void* ud) {
    auto* self = static_cast<IOLoop*>(ud);
    if (ms < 0) {
      self->timer_.reset();
    } else {
      self->timer_ = steady_clock::now() + milliseconds(ms);
    }
    return 0;
  }

  // Hands an exchange to libcurl once the name it needs is known; libcurl asks for a time-out
  // at once, which starts it. Under curlMu_.
  void startLocked(const TransferPtr& t) {
    if (t->stopped.load()) {
      finish(t, CURLE_OK);  // stopped before it began
      return;
    }
    if (!t->lookupHost.empty() && !t->resolve) {
      Addresses known;
      auto later = [this, weak = std::weak_ptr<Transport::Transfer>(t)](Addresses r) { Resolved(weak, std::move(r)); };
      if (!LookupHost(t->lookupHost, t->lookupPort, known, std::move(later))) {
        resolving_.emplace(t.get(), t);  // waits for the answer without a thread
        return;
      }
      return nameFound(t, known);
    }
    addLocked(t);
  }

  // The name the exchange waited for is known: libcurl gets it pinned to its addresses, or the
  // exchange ends with the text libcurl gives a name it cannot find. Under curlMu_.
  void nameFound(const TransferPtr& t, const Addresses& addrs) {
    if (addrs.err || addrs.value.empty()) {
      std::snprintf(t->errbuf.get(), CURL_ERROR_SIZE, "Could not resolve %s: %s", t->lookupProxy ? "proxy" : "host",
                    t->lookupHost.c_str());
      t->lookupEnded = true;
      return finish(t, t->lookupProxy ? CURLE_COULDNT_RESOLVE_PROXY : CURLE_COULDNT_RESOLVE_HOST);
    }
    t->resolvePin = t->lookupHost + ":" + t->lookupPort + ":";
    for (std::size_t i = 0; i < addrs.value.size(); ++i) {
      if (i) t->resolvePin += ',';
      t->resolvePin += AddressText(addrs.value[i]);
    }
    t->resolve = curl_slist_append(nullptr, t->resolvePin.c_str());
    curl_easy_setopt(t->easy, CURLOPT_RESOLVE, t->resolve);
    // libcurl counts its limits from the moment it gets the exchange: what the wait left of them.
    const auto waited = std::chrono::duration_cast<milliseconds>(steady_clock::now() - t->started).count();
    if (waited > 0) {
      auto left = [waited](long ms) { return std::max<long>(ms - static_cast<long>(waited), 1); };
      curl_easy_setopt(t->easy, CURLOPT_CONNECTTIMEOUT_MS, left(t->connectMs));
      if (t->totalMs) curl_easy_setopt(t->easy, CURLOPT_TIMEOUT_MS, left(t->totalMs));
    }
    addLocked(t);
  }

  // The exchanges of `waiting` whose wait, ending at `by`, is over at `now` go to `ended`; the
  // earliest end of the others is returned.
  template <class By>
  static SteadyTime overdue(const std::unordered_map<Transport::Transfer*, TransferPtr>& waiting, SteadyTime now,
                            By by, std::vector<TransferPtr>& ended) {
    auto earliest = SteadyTime::max();
    for (const auto& [p, t] : waiting) {
      const SteadyTime at = by(*t);
      if (now >= at) {
        ended.push_back(t);
      } else {
        earliest = std::min(earliest, at);
      }
    }
    return earliest;
  }

  // Ends the exchanges whose wait for their name is over (with libcurl's text for a lookup that
  // took too long) and returns the earliest end of the others. Under curlMu_.
  SteadyTime lookupDeadlines(std::vector<TransferPtr>& ended) {
    const auto now = steady_clock::now();
    const auto earliest = overdue(resolving_, now, [](const Transport::Transfer& t) { return t.lookupBy; }, ended);
    for (auto& t : ended) {
      const auto waited = std::chrono::duration_cast<milliseconds>(now - t->started).count();
      std::snprintf(t->errbuf.get(), CURL_ERROR_SIZE, "Resolving timed out after %lld milliseconds",
                    static_cast<long long>(waited));
      t->lookupEnded = true;
      finish(t, CURLE_OPERATION_TIMEDOUT);
    }
    ended.clear();
    return earliest;
  }

  void addLocked(const TransferPtr& t) {
    // libcurl counts connections in use against the cache size; keep room for 20 idle
    // ones beyond those that exchanges hold right now.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxIdleConns + t->pool->active.load());
    curl_multi_add_handle(multi_, t->easy);
    t->added = true;
    running_[t->easy] = t;
  }

  // Runs libcurl's time-out when it is due, and ends what that finished. Under curlMu_.
  void runTimerLocked() {
    if (!timer_ || steady_clock::now() < *timer_) return;
    int still = 0;
    timer_.reset();
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &still);
    if (!timer_) {
      // libcurl calls back only when its earliest time-out changes; one that was not yet due
      // (the wait is rounded to whole milliseconds) keeps its place without a call.
      long ms = -1;
      if (curl_multi_timeout(multi_, &ms) == CURLM_OK && ms >= 0) timer_ = steady_clock::now() + milliseconds(ms);
    }
    collect();
  }

  void run() {
    std::vector<TransferPtr> adds, cancels, ended;
    std::vector<std::pair<std::weak_ptr<Transport::Transfer>, Addresses>> lookups;
    std::vector<Transport::Pool*> retired;
    std::vector<epoll_event> events(256);
    auto nextHeaderCheck = steady_clock::now() + kHeaderCheckEvery;
    // The tasks that answers wake are handed to their pool together, before each sleep.
    Scheduler::PostBatch woken;
    std::unique_lock cl(curlMu_);
    for (;;) {
      {
        std::lock_guard lk(mu_);
        adds.swap(adds_);
        cancels.swap(cancels_);
        lookups.swap(lookups_);
        retired.swap(retired_);
      }
      for (auto* p : retired) delete p;
      retired.clear();
      for (auto& t : adds) startLocked(t);
      adds.clear();
      for (auto& t : cancels) {
        auto it = running_.find(t->easy);
        if ((it != running_.end() && it->second == t) || dialing_.contains(t.get()) || resolving_.contains(t.get())) {
          finish(t, CURLE_OK);
        }
      }
      cancels.clear();
      for (auto& [weak, addrs] : lookups) {
        auto t = weak.lock();
        if (!t) continue;
        if (resolving_.erase(t.get())) {
          nameFound(t, addrs);
        } else if (dialing_.contains(t.get())) {
          t->dial->Resolved(addrs, steady_clock::now());
          dialMoved(t);
        }  // otherwise stopped meanwhile
      }
      lookups.clear();

      runTimerLocked();
      const auto dialsBy = std::min(dialDeadlines(ended), lookupDeadlines(ended));

      // An answer whose headers never come ends after its time-out, though its socket stays quiet.
      auto now = steady_clock::now();
      if (now >= nextHeaderCheck) {
        nextHeaderCheck = now + kHeaderCheckEvery;
        for (auto& [e, t] : running_) {
          if (t->request_sent && !t->got_header && now - *t->request_sent > kResponseHeaderTimeout) {
            t->headerTimeout = true;
            ended.push_back(t);
          }
        }
        for (auto& t : ended) finish(t, CURLE_OK);
        ended.clear();
      }

      // Sleep until a socket, libcurl's time-out, a dial's deadline, the next header check or a wake.
      auto until = std::min(nextHeaderCheck, dialsBy);
      if (timer_) until = std::min(until, *timer_);
      now = steady_clock::now();
      int waitMs = 0;
      if (until > now) {
        // Rounded up: waking a little early would only spin until the time is reached.
        waitMs = static_cast<int>(std::chrono::ceil<milliseconds>(until - now).count());
      }
      plannedWake_ = until;
      // libcurl is free for the callers' threads while this one sleeps; sockets they add to the
      // set are watched by this wait too.
      cl.unlock();
      woken.Flush();
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMs);
      cl.lock();
      int still = 0;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_) {
          std::uint64_t v;
          [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
          continue;
        }
        if (auto d = dialFds_.find(fd); d != dialFds_.end()) {
          auto t = dialing_.at(d->second);
          t->dial->Step(steady_clock::now());
          dialMoved(t);
          continue;
        }
        if (idleEvent(fd)) continue;
        int mask = 0;
        if (events[i].events & EPOLLIN) mask |= CURL_CSELECT_IN;
        if (events[i].events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
        if (events[i].events & (EPOLLERR | EPOLLHUP)) mask |= CURL_CSELECT_ERR;
        curl_multi_socket_action(multi_, fd, mask, &still);
      }
      if (n > 0) collect();
    }
  }

  void unwatch(curl_socket_t s) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s, nullptr);  // already gone when the socket was closed
    watched_.erase(s);
  }

  // An event on a kept socket that no exchange waits on (see onSocket): it leaves the set, and
  // libcurl, which does not watch it, finds out at its next use whether it still stands.
  bool idleEvent(curl_socket_t s) {
    auto at = watched_.find(s);
    if (at == watched_.end() || at->second.wanted) return false;
    unwatch(s);
    return true;
  }

  // Ends the exchanges libcurl reports done.
  void collect() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = running_.find(msg->easy_handle);
      if (it == running_.end()) continue;
      auto t = it->second;
      if (t->wants_dial && !t->stopped.load()) {
        startDial(t);
        continue;
      }
      finish(t, msg->data.result);
    }
  }

  // SOCKS dials. Under curlMu_, as are `dialing_` and `dialFds_`.
  //
  // libcurl gave up on the exchange for want of a socket (nothing was sent): it leaves libcurl
  // until the connection through the proxy stands.
  void startDial(const TransferPtr& t) {
    curl_multi_remove_handle(multi_, t->easy);
    running_.erase(t->easy);
    t->added = false;
    t->wants_dial = false;
    const auto now = steady_clock::now();
    t->dial = std::make_unique<socks5Dial>(*t->socks, t->target, now, t->socks_by, t->limit);
    dialing_.emplace(t.get(), t);
    t->dial->Begin(now);
    if (t->dial->NeedsLookup()) {
      Addresses known;
      auto later = [this, weak = std::weak_ptr<Transport::Transfer>(t)](Addresses r) { Resolved(weak, std::move(r)); };
      if (LookupHost(t->dial->ProxyHost(), t->dial->ProxyPort(), known, std::move(later))) {
        t->dial->Resolved(known, now);
      }
    }
    dialMoved(t);
  }

  // After a step of the dial: its socket is watched for what it waits for, or the dial is over.
  void dialMoved(const TransferPtr& t) {
    auto& d = *t->dial;
    if (d.Done()) return dialEnded(t);
    const int fd = d.Fd();
    if (fd != t->dial_fd) unwatchDial(*t);
    if (fd < 0) return;  // waiting for the proxy's name
    epoll_event ev{};
    ev.events = static_cast<std::uint32_t>(d.Events());
    ev.data.fd = fd;
    // Also when the number stayed: a socket made for the next address of the proxy may have it.
    if (fd == t->dial_fd && ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev) == 0) return;
    watched_.erase(fd);  // a new socket: whatever was known of its number is gone
    conns_.erase(fd);    // and it is no connection of libcurl's until libcurl takes it
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    t->dial_fd = fd;
    dialFds_[fd] = t.get();
  }

  void unwatchDial(Transport::Transfer& t) {
    if (t.dial_fd < 0) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, t.dial_fd, nullptr);  // gone already when it was closed
    dialFds_.erase(t.dial_fd);
    t.dial_fd = -1;
  }

  // The dial is over: the exchange goes back to libcurl with the socket, or ends with the error.
  void dialEnded(const TransferPtr& t) {
    unwatchDial(*t);
    dialing_.erase(t.get());
    auto dial = std::move(t->dial);
    if (dial->Err()) {
      t->socks_err = dial->Err();
      return finish(t, CURLE_COULDNT_CONNECT);
    }
    t->dialed = dial->Take();
    t->errbuf[0] = 0;  // the first attempt's "could not connect" is no outcome of this one
    // libcurl counts the exchange's time again from its new start: what is left of it.
    if (t->has_limit) {
      auto left = std::chrono::duration_cast<milliseconds>(t->limit - steady_clock::now()).count();
      curl_easy_setopt(t->easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
    }
    startLocked(t);
  }

  // Ends the dials whose step is overdue and returns the earliest deadline of the others.
  SteadyTime dialDeadlines(std::vector<TransferPtr>& ended) {
    const auto earliest =
        overdue(dialing_, steady_clock::now(), [](const Transport::Transfer& t) { return t.dial->Deadline(); }, ended);
    for (auto& t : ended) {
      t->dial->Stop(NetError("i/o timeout", NetErrorDetail::Kind::Timeout, 0));
      dialMoved(t);
    }
    ended.clear();
    return earliest;
  }

  void dropDial(Transport::Transfer& t) {
    if (t.dial) {
      unwatchDial(t);
      dialing_.erase(&t);
      t.dial.reset();  // closes its socket
    }
    if (t.dialed >= 0) ::close(t.dialed);
    t.dialed = -1;
  }

  void finish(const TransferPtr& t, CURLcode code) {
    if (t->added) {
      curl_multi_remove_handle(multi_, t->easy);
      running_.erase(t->easy);
      t->added = false;
    }
    resolving_.erase(t.get());
    // A stop that runs now finishes first; none comes after.
    t->onStop.reset();
    auto result = t->outcome(code);
    curl_slist_free_all(t->headers);
    curl_slist_free_all(t->resolve);
    t->headers = t->resolve = nullptr;
    dropDial(*t);
    t->pool->give(t->easy);
    t->easy = nullptr;
    --t->pool->active;
    auto done = std::move(t->done);
    t->done = nullptr;
    active_.fetch_sub(1, std::memory_order_relaxed);
    if (done) done(std::move(result));
  }

  CURLM* multi_;
  int epoll_;
  int wake_;
  // Whoever calls into libcurl holds it: the I/O thread, except while it sleeps, or a caller
  // starting its exchange. libcurl's callbacks (sockets, time-out, answers) run under it.
  std::mutex curlMu_;
  std::optional<SteadyTime> timer_;  // under curlMu_
  SteadyTime plannedWake_{};         // under curlMu_: when the sleeping I/O thread wakes at the latest
  std::atomic<int> active_{0};
  std::mutex mu_;
  std::vector<TransferPtr> adds_, cancels_;
  std::vector<std::pair<std::weak_ptr<Transport::Transfer>, Addresses>> lookups_;
  std::vector<Transport::Pool*> retired_;
  std::unordered_map<CURL*, TransferPtr> running_;  // under curlMu_
  std::unordered_map<Transport::Transfer*, TransferPtr> dialing_;  // under curlMu_: SOCKS dials under way
  std::unordered_map<Transport::Transfer*, TransferPtr> resolving_;  // under curlMu_: waiting for their name
  std::unordered_map<int, Transport::Transfer*> dialFds_;         // under curlMu_: their sockets in the set
  struct Watched {
    std::uint32_t events;  // as put in the set
    bool wanted;           // libcurl watches it now
  };
  std::unordered_map<curl_socket_t, Watched> watched_;  // under curlMu_: the sockets in the epoll set
  // Under curlMu_: the connections' sockets, made by the open-socket callback and not yet closed
  // through the close-socket one.
  std::unordered_set<curl_socket_t> conns_;
};

IOLoop& loopAt(unsigned i) {
  // Made once and never ended: exchanges may finish while the process exits.
  static IOLoop* loops = new IOLoop[kIOThreads];
  return loops[i % kIOThreads];
}

void socketOpened(unsigned loop, curl_socket_t fd) { loopAt(loop).Opened(fd); }

void retirePool(Transport::Pool* p) { loopAt(p->loop).Retire(p); }

// The I/O thread with the fewest exchanges (the first of equals), reserved for one more: a
// caller's requests one after another go to one thread and so reuse its connections, and
// hundreds at once spread over all of them.
unsigned pickLoop() {
  unsigned best = 0;
  int fewest = loopAt(0).Active();
  for (unsigned i = 1; i < kIOThreads && fewest > 0; ++i) {
    const int n = loopAt(i).Active();
    if (n < fewest) {
      best = i;
      fewest = n;
    }
  }
  loopAt(best).Reserve();
  return best;
}

}  // namespace

Transport::Transport(std::optional<ProxyURL> proxy, EnvProxy env)
    : proxy_(std::move(proxy)), env_(std::move(env)), opened_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
  globalInit();
}

Transport::~Transport() = default;

std::shared_ptr<Transport::Pool> Transport::pool(unsigned loop) {
  std::lock_guard lock(mu_);
  if (pools_.size() < kIOThreads) pools_.resize(kIOThreads);
  auto& p = pools_[loop % kIOThreads];
  if (!p) p = Pool::Make(loop % kIOThreads);
  return p;
}

void Transport::CloseIdleConnections() {
  std::vector<std::shared_ptr<Pool>> old;
  {
    std::lock_guard lock(mu_);
    old.swap(pools_);
  }
  // Each old pool is handed to its I/O thread, which closes its cached connections, once the
  // last exchange holding it lets go; letting go here never closes a socket on this thread.
}

Result<Response> Transport::RoundTrip(const Context& ctx, Request& req) {
  std::optional<Result<Response>> out;
  // On a scheduler task the wait gives the worker back until the answer comes.
  fiber::Await([&](fiber::Wake wake) {
    RoundTripAsync(ctx, req, [&out, wake = std::move(wake)](Result<Response> r) {
      out.emplace(std::move(r));
      wake();
    });
  });
  return std::move(*out);
}

void Transport::RoundTripAsync(const Context& ctx, const Request& req, std::function<void(Result<Response>)> done) {
  const std::string errPrefix = MethodTitle(req.method) + " " + Quote(req.url) + ": ";
  auto url = ParseURL(req.url);
  if (url.err) return done(NotSent(Error::Wrap(errPrefix + url.err.message(), url.err)));
  if (url.value.scheme != "http" && url.value.scheme != "https") {
    return done(NotSent(Error::New(errPrefix + "unsupported protocol scheme " + Quote(url.value.scheme))));
  }
  if (ctx.Done()) return done(NotSent(Error::Wrap(errPrefix + ctx.Err().message(), ctx.Err())));
  // A line break in a header (a pasted cookie or key spanning lines) would end the header early
  // and smuggle further headers into the request: such a request is refused, never sent.
  for (const auto& [k, v] : req.header.Items()) {
    if (!validHeaderName(k)) {
      return done(NotSent(Error::New(errPrefix + "net/http: invalid header field name " + Quote(k))));
    }
    if (!validHeaderValue(v)) {
      return done(NotSent(Error::New(errPrefix + "net/http: invalid header field value for " + Quote(k))));
    }
  }

  auto tp = std::make_shared<Transfer>(ctx);
  Transfer& t = *tp;
  // The exchange runs on one I/O thread with that thread's pool of this transport.
  const unsigned li = pickLoop();
  t.pool = this->pool(li);
  t.loop = li;
  t.easy = t.pool->take();
  ++t.pool->active;
  CURL* e = t.easy;
  t.errPrefix = errPrefix;
  t.url = req.url;
  t.body = req.body;
  t.resp.url = req.url;
  t.opened = opened_.get();
  t.leaveBefore = req.leaveBefore;
  t.done = std::move(done);
  const bool https = url.value.scheme == "https";
  const auto start = steady_clock::now();
  const SteadyTime deadline = req.deadline.value_or(start + std::chrono::hours(24 * 365));

  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf.get());
  curl_easy_setopt(e, CURLOPT_SHARE, t.pool->share);
  curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kIdleConnTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, kExpectContinueMs);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Names are looked up before libcurl gets the exchange (`lookupHost`), so libcurl starts no
  // resolver thread; should it ever, an exchange that ends while that thread still hangs on a
  // name leaves it behind rather than making the I/O thread, and every exchange on it, wait.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  if (req.once) {
    // libcurl silently sends a request again when a reused connection closes before any
    // answer; on a fresh connection it never does.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::onPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Transfer::onOpenSocket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Transfer::onSockopt);
  curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &t);
  // A connection keeps these for its whole life, beyond this exchange, up to its close in
  // its pool's end.
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &IOLoop::onCloseSocket);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&loopAt(li)));

  t.ca = testCA();
  t.blob = curl_blob{t.ca.data(), t.ca.size(), CURL_BLOB_NOCOPY};
  if (!t.ca.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &t.blob);
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &t.blob);
  }

  // Proxy of this exchange.
  auto connectBudget = std::chrono::duration_cast<milliseconds>(kConnectTimeout);
  std::string proxyHost, proxyPort;  // an HTTP proxy's, whose name libcurl would look up
  if (proxy_ && proxy_->IsSocks()) {
    t.dialer.addr = proxy_->HostPort();
    if (proxy_->has_user) t.dialer.user = Socks5Auth{proxy_->user, proxy_->password};
    t.socks = &t.dialer;
    t.target = JoinHostPort(url.value.host, std::to_string(url.value.port));
    // The dial's budgets count from its own start (socks5Dial); libcurl's connect phase, once
    // it has the socket, is only the TLS handshake.
    t.socks_by = ctx.Deadline();
    t.limit = t.socks_by ? std::min(*t.socks_by, deadline) : deadline;
    t.has_limit = req.deadline.has_value();
    // Pin the target name to a placeholder so libcurl never resolves it here; the socket
    // callback replaces the connection by one through the proxy.
    if (url.value.host.find(':') == std::string::npos) {
      t.resolvePin = url.value.host + ":" + std::to_string(url.value.port) + ":127.0.0.1";
      t.resolve = curl_slist_append(nullptr, t.resolvePin.c_str());
      curl_easy_setopt(e, CURLOPT_RESOLVE, t.resolve);
    }
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  } else if (proxy_) {
    ProxyURL p = *proxy_;
    if (p.port.empty()) p.port = p.scheme == "https" ? "443" : "80";
    t.proxyText = p.scheme + "://" + p.HostPort();
    proxyHost = p.host;
    proxyPort = p.port;
    curl_easy_setopt(e, CURLOPT_PROXY, t.proxyText.c_str());
    if (p.has_user) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, p.user.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, p.password.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  } else {
    t.proxyText = env_.ProxyFor(url.value);
    curl_easy_setopt(e, CURLOPT_PROXY, t.proxyText.c_str());  // "" also stops libcurl's own reading
    if (auto p = ParseProxy(t.proxyText); !p.err && p.value) {
      proxyHost = p.value->host;
      proxyPort = p.value->port;
    }
  }
  if (!t.socks) {
    // Through an HTTP proxy libcurl looks up only the proxy's name; the proxy finds the site.
    std::vector<SockAddr> literal;
    t.lookupProxy = !t.proxyText.empty();
    t.lookupHost = t.lookupProxy ? proxyHost : url.value.host;
    t.lookupPort = t.lookupProxy ? proxyPort : std::to_string(url.value.port);
    if (t.lookupHost.empty() || ParseAddress(t.lookupHost, t.lookupPort, literal)) t.lookupHost.clear();
  }
  if (https) connectBudget += std::chrono::duration_cast<milliseconds>(kTLSHandshakeTimeout);
  t.connectMs = static_cast<long>(connectBudget.count());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, t.connectMs);
  auto total = std::chrono::duration_cast<milliseconds>(deadline - start).count();
  if (total <= 0) total = 1;
  if (total < 24LL * 3600 * 1000) {
    t.totalMs = static_cast<long>(total);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, t.totalMs);
  }
  t.started = start;
  t.lookupBy = std::min<SteadyTime>(start + connectBudget, deadline);

  // Method, headers and body.
  t.method = ToUpperASCII(req.method.empty() ? "GET" : req.method);
  if (t.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (t.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (t.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    if (t.method == "POST" || !t.body.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.c_str());
    }
  }
  bool hasContentType = false;
  for (const auto& [k, v] : req.header.Items()) {
    if (EqualFoldASCII(k, "Content-Type")) hasContentType = true;
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    t.headers = curl_slist_append(t.headers, line.c_str());
  }
  // libcurl would otherwise label a post as a form.
  if (!hasContentType && !t.body.empty()) t.headers = curl_slist_append(t.headers, "Content-Type:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

  // Run the exchange on an I/O thread; a stopped context wakes it and ends the exchange at once.
  auto& loop = loopAt(li);
  std::weak_ptr<Transfer> weak = tp;
  t.onStop.emplace(ctx.token(), [weak, &loop] {
    auto self = weak.lock();
    if (!self) return;
    self->stopped.store(true);
    loop.Cancel(std::move(self));
  });
  loop.Add(std::move(tp));
}

namespace testing {
std::size_t SocketsWatched() {
  std::size_t n = 0;
  for (unsigned i = 0; i < kIOThreads; ++i) n += loopAt(i).SocketsWatched();
  return n;
}
}  // namespace testing

std::string transportKey(const std::optional<ProxyURL>& proxy) {
  return proxy ? proxy->String() : std::string("direct");
}

std::shared_ptr<Transport> transportFor(const std::optional<ProxyURL>& proxy) {
  // Never destroyed, like the I/O threads: at exit, static destruction would otherwise end the
  // pools (closing their sockets) while the I/O threads still run.
  static auto* mu = new std::mutex;
  static auto* transportCache = new std::map<std::string, std::shared_ptr<Transport>>;
  std::string key = transportKey(proxy);
  std::lock_guard lock(*mu);
  auto it = transportCache->find(key);
  if (it != transportCache->end()) return it->second;
  auto t = std::make_shared<Transport>(proxy, EnvProxy::FromEnvironment());
  transportCache->emplace(key, t);
  return t;
}

}  // namespace vo28::api
