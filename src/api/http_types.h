#pragma once
// Requests and answers of the HTTP layer: a header list with case-insensitive names,
// one request and one answer (its whole body included), and URL helpers on libcurl's parser.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time_source.h"

namespace vo28::api {

class Headers {
 public:
  // Replaces every value of `name` by `value`.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  // The first value of `name`, or empty.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// The moment before which a request must leave, on `clock` (the machine's steady clock when
// none): it may leave while the clock reads earlier than `before`.
struct SendLimit {
  SteadyTime before;
  TimeSource* clock = nullptr;
  // When given, the moment the request was let go on the wire, on the same clock, is stored
  // here (its time since the clock's epoch); it stays 0 for a request that never left.
  std::shared_ptr<std::atomic<Nanos::rep>> leftAt;
  SteadyTime Now() const { return clock ? clock->SteadyNow() : std::chrono::steady_clock::now(); }
  bool Passed() const { return Now() >= before; }
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers header;
  std::string body;
  // When set, the exchange ends with a time-out error at this moment (the client's overall limit).
  std::optional<SteadyTime> deadline;
  // A request that must reach the site at most once (a confirmed bet): it goes out on a
  // connection of its own, so the transport never repeats it by itself after a reused
  // connection died under it.
  bool once = false;
  // A request worth sending only before a moment (a bet, which the site books into whatever
  // issue is open when it arrives). Checked once more right before it goes out on the wire,
  // after the connection, proxy and TLS stand; past it the exchange ends there as never sent
  // (`TooLateToSend`).
  std::optional<SendLimit> leaveBefore;
};

struct Response {
  int status = 0;
  Headers header;
  std::string body;
  // The URL of the answer (after redirects).
  std::string url;
};

// The parts of an absolute URL. `host` is lower case, without brackets for IPv6;
// `port` is the explicit port or the scheme's default.
struct URLParts {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string path;   // "/" when absent
  std::string query;  // without "?"
};

Result<URLParts> ParseURL(std::string_view url);
// `ref` resolved against `base` (a redirect's Location).
Result<std::string> ResolveURL(std::string_view base, std::string_view ref);
// What a failed network operation reports, so that retry decisions need not read texts.
struct NetErrorDetail : ErrorDetail {
  enum class Kind { Other, EndOfStream, Timeout, Canceled };
  Kind kind = Kind::Other;
  int sys_errno = 0;  // errno of the failed socket operation; 0 when none
  int curl_code = 0;  // CURLcode of the transfer; 0 when the error did not come from libcurl
};

// A network error with its detail; `cause` (when given) stays reachable through the chain.
Error NetError(std::string message, NetErrorDetail::Kind kind, int sys_errno = 0, int curl_code = 0,
               const Error& cause = Error());

// The mark of a request that provably never left: refused before sending, or no connection
// to the site (or its proxy) was ever completed. Every other failed exchange may have reached
// the site, which matters for requests that must not be repeated (a confirmed bet).
struct NotSentDetail : ErrorDetail {};
// `e` with the not-sent mark (message and chain kept).
Error NotSent(const Error& e);
bool RequestNotSent(const Error& e);

// The mark of a request stopped right before it went out because its `sendBefore` had
// passed; it carries the not-sent mark too.
struct TooLateDetail : ErrorDetail {};
bool TooLateToSend(const Error& e);

// "Get", "Post", ... as request errors name the method.
std::string MethodTitle(std::string_view method);

}  // namespace vo28::api
