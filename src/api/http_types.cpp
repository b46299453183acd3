/*
 * Implements the header list, URL parsing and the error marks of the HTTP layer. Headers keeps its
 * pairs in insertion order and compares names without regard to ASCII case. ParseURL reads an
 * address through libcurl's URL API and remembers each successful result in a process-wide cache
 * shared by every thread, so repeated reads of the same text skip libcurl. NetError, NotSent and
 * AnswerTooLarge attach typed details to errors, and the matching predicates look for those
 * details.
 */
#include "api/http_types.h"

#include "api/answer_limit.h"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/format.h"
#include "core/spin_mutex.h"

namespace vo28::api {

void Headers::Set(std::string_view name, std::string value) {
  // Every match is removed before appending, so the replaced header moves to the end of the list.
  Del(name);
  items_.emplace_back(std::string(name), std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  items_.emplace_back(std::string(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(items_, [&](const auto& kv) { return EqualFoldASCII(kv.first, name); });
}

// The first match wins, so of two Cookie entries only the earlier one is returned; Values returns
// all of them.
std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : items_) {
    if (EqualFoldASCII(k, name)) return v;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  for (const auto& kv : items_) {
    if (EqualFoldASCII(kv.first, name)) return true;
  }
  return false;
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : items_) {
    if (EqualFoldASCII(k, name)) out.push_back(v);
  }
  return out;
}

Error NetError(std::string message, NetErrorDetail::Kind kind, int sys_errno, int curl_code,
               const Error& cause) {
  auto d = std::make_shared<NetErrorDetail>();
  d->kind = kind;
  d->sys_errno = sys_errno;
  d->curl_code = curl_code;
  return Error::Typed(std::move(message), std::move(d), cause);
}

namespace {

std::string fmt_parse_error(const std::string& url, const char* why) {
  return "parse " + Quote(url) + ": " + ToLowerASCII(why);
}

struct UrlHandle {
  // The handle is freed by the destructor. get copies each part into a std::string before freeing
  // libcurl's buffer, and an absent or failed part reads as empty.
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// A request's address is read three or four times on its way out (client, cookie injector,
// transport), and the accounts of one site ask for the same few addresses every second:
// libcurl's parser allocates for every part it hands back. What it made of an address never
// changes, so the recent ones are kept.
class ParsedURLs {
 public:
  std::optional<URLParts> find(std::string_view url) {
    std::lock_guard lk(mu_);
    auto it = kept_.find(url);
    if (it == kept_.end()) return std::nullopt;
    return it->second;
  }
  void keep(std::string_view url, const URLParts& p) {
    // Addresses over 512 bytes are never kept and are parsed anew on every call.
    if (url.size() > kMaxURL) return;
    std::lock_guard lk(mu_);
    if (kept_.size() >= kMaxKept) kept_.clear();  // a new set of addresses: start again
    kept_.emplace(std::string(url), p);
  }

 private:
  static constexpr std::size_t kMaxKept = 512;
  static constexpr std::size_t kMaxURL = 512;
  SpinThenBlockMutex mu_;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, URLParts, std::less<>> kept_;
};

ParsedURLs& parsedURLs() {
  static auto* kept = new ParsedURLs;  // never destroyed: requests may end while the process exits
  return *kept;
}

}  // namespace

Result<URLParts> ParseURL(std::string_view url) {
  // Only successful parses are kept, so a bad address goes to libcurl each time and returns the
  // same error.
  if (auto kept = parsedURLs().find(url)) return std::move(*kept);
  UrlHandle u;
  std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets schemes that libcurl cannot fetch still parse.
  auto rc = curl_url_set(u.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return Error::New(fmt_parse_error(text, curl_url_strerror(rc)));
  }
  URLParts p;
  p.scheme = ToLowerASCII(u.get(CURLUPART_SCHEME));
  p.host = ToLowerASCII(u.get(CURLUPART_HOST));
  // An IPv6 literal comes back bracketed, so "[::1]" becomes "::1".
  if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']') {
    p.host = p.host.substr(1, p.host.size() - 2);
  }
  auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  p.port = port.empty() ? 0 : std::atoi(port.c_str());
  p.path = u.get(CURLUPART_PATH);
  if (p.path.empty()) p.path = "/";
  p.query = u.get(CURLUPART_QUERY);
  parsedURLs().keep(url, p);
  return p;
}

Result<std::string> ResolveURL(std::string_view base, std::string_view ref) {
  UrlHandle u;
  std::string b(base), r(ref);
  auto rc = curl_url_set(u.h, CURLUPART_URL, b.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OK) rc = curl_url_set(u.h, CURLUPART_URL, r.c_str(), CURLU_NON_SUPPORT_SCHEME);
  // Either failure is reported with the reference's text, even when it was the base that failed.
  if (rc != CURLUE_OK) return Error::New(fmt_parse_error(r, curl_url_strerror(rc)));
  return u.get(CURLUPART_URL);
}

std::string MethodTitle(std::string_view method) {
  std::string m = ToLowerASCII(method);
  // "POST" gives "Post", and a method that starts with a non-letter keeps its first character as
  // it is.
  if (!m.empty() && m[0] >= 'a' && m[0] <= 'z') m[0] = static_cast<char>(m[0] - 'a' + 'A');
  return m;
}

Error NotSent(const Error& e) {
  // An empty error stays empty, so no mark is added to a success.
  if (!e) return e;
  return Error::Typed(e.message(), std::make_shared<NotSentDetail>(), e);
}

bool RequestNotSent(const Error& e) { return e && e.As<NotSentDetail>() != nullptr; }

bool TooLateToSend(const Error& e) { return e && e.As<TooLateDetail>() != nullptr; }

Error AnswerTooLarge(std::string message) {
  return Error::Typed(std::move(message), std::make_shared<AnswerTooLargeDetail>());
}

bool IsAnswerTooLarge(const Error& e) { return e && e.As<AnswerTooLargeDetail>() != nullptr; }

}  // namespace vo28::api
