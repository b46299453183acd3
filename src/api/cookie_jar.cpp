#include "api/cookie_jar.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

#include "core/format.h"

namespace vo28::api {
namespace {

bool isIP(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool domainMatch(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !isIP(host);
}

bool pathMatch(const std::string& req, const std::string& cookie) {
  if (req == cookie) return true;
  if (!req.starts_with(cookie)) return false;
  return cookie.back() == '/' || req[cookie.size()] == '/';
}

std::string defaultPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return "/";
  auto last = path.rfind('/');
  if (last == 0) return "/";
  return path.substr(0, last);
}

bool isDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `tok` starts with between min and max digits, followed by a non-digit or the end; the rest
// of the token is ignored. Never reads more than max + 1 digits, so a long run of digits
// is refused without being summed.
bool leadDigits(std::string_view tok, int min, int max, int& out) {
  int n = 0, v = 0;
  while (n < static_cast<int>(tok.size()) && n <= max && isDigit(tok[n])) v = v * 10 + (tok[n++] - '0');
  if (n < min || n > max) return false;
  out = v;
  return true;
}

// `field` is one or two digits and nothing else.
bool timeField(std::string_view field, int& out) {
  if (field.empty() || field.size() > 2) return false;
  for (char c : field) {
    if (!isDigit(c)) return false;
  }
  out = field.size() == 1 ? field[0] - '0' : (field[0] - '0') * 10 + (field[1] - '0');
  return true;
}

// hms-time: three fields of one or two digits joined by colons; after the seconds a non-digit
// may start a tail that is ignored.
bool hmsTime(std::string_view tok, int& hh, int& mm, int& ss) {
  auto c1 = tok.find(':');
  if (c1 == std::string_view::npos) return false;
  auto c2 = tok.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return false;
  return timeField(tok.substr(0, c1), hh) && timeField(tok.substr(c1 + 1, c2 - c1 - 1), mm) &&
         leadDigits(tok.substr(c2 + 1), 1, 2, ss);
}

// Expiries are kept between these bounds (about years 1685 and 2255), well inside what a
// WallTime in nanoseconds holds. Sites write "never expires" as dates such as 31 Dec 9999 or
// Max-Age in the billions, and such a cookie must stay, not wrap around into the past and
// vanish; deletion cookies are dated as early as 1 Jan 1601 and must stay in the past, not
// wrap around into the future and keep the cookie alive.
constexpr std::int64_t kMaxExpirySeconds = 9'000'000'000LL;
constexpr std::int64_t kMinExpirySeconds = -9'000'000'000LL;

WallTime clampedTime(std::int64_t seconds_since_epoch) {
  seconds_since_epoch = std::clamp(seconds_since_epoch, kMinExpirySeconds, kMaxExpirySeconds);
  return WallTime{} + std::chrono::seconds(seconds_since_epoch);
}

// What a browser keeps (RFC 6265 section 6.1), and no more: a site, or anything in front of
// it, cannot make a jar grow without end. Past a limit the oldest cookies give way.
constexpr std::size_t kMaxCookieBytes = 4096;
constexpr std::size_t kMaxCookiesPerDomain = 50;
constexpr std::size_t kMaxCookies = 3000;

// After a cookie of `domain` was added: expired cookies go first, then the oldest, of that
// domain while it is over its share, else of the whole jar.
void evictOverLimits(std::vector<Cookie>& cookies, const std::string& domain, WallTime now) {
  auto count = [&] {
    return static_cast<std::size_t>(
        std::count_if(cookies.begin(), cookies.end(), [&](const Cookie& o) { return o.domain == domain; }));
  };
  if (count() <= kMaxCookiesPerDomain && cookies.size() <= kMaxCookies) return;
  std::erase_if(cookies, [&](const Cookie& o) { return o.persistent && o.expires <= now; });
  auto oldest = [&](bool sameDomain) {
    auto best = cookies.end();
    for (auto it = cookies.begin(); it != cookies.end(); ++it) {
      if (sameDomain && it->domain != domain) continue;
      if (best == cookies.end() || it->seq < best->seq) best = it;
    }
    return best;
  };
  while (count() > kMaxCookiesPerDomain) cookies.erase(oldest(true));
  while (cookies.size() > kMaxCookies) cookies.erase(oldest(false));
}

}  // namespace

bool ParseCookieDate(std::string_view text, WallTime& out) {
  bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
  int hh = 0, mm = 0, ss = 0, day = 0, month = 0, year = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t j = i;
    while (j < text.size() && !isDelimiter(static_cast<unsigned char>(text[j]))) ++j;
    std::string_view tok = text.substr(i, j - i);
    i = j;
    if (tok.empty()) continue;
    if (!haveTime && hmsTime(tok, hh, mm, ss)) {
      haveTime = true;
      continue;
    }
    if (!haveDay && leadDigits(tok, 1, 2, day)) {
      haveDay = true;
      continue;
    }
    if (!haveMonth && tok.size() >= 3) {
      static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
      std::string m = ToLowerASCII(tok.substr(0, 3));
      bool found = false;
      for (int k = 0; k < 12; ++k) {
        if (m == names[k]) month = k + 1, found = true;
      }
      if (found) {
        haveMonth = true;
        continue;
      }
    }
    if (!haveYear && leadDigits(tok, 2, 4, year)) {
      haveYear = true;
      continue;
    }
  }
  if (!haveTime || !haveDay || !haveMonth || !haveYear) return false;
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (day < 1 || day > 31 || year < 1601 || hh > 23 || mm > 59 || ss > 59) return false;
  // A date that does not exist (31 February) is no date: it is not rolled over into the
  // next month.
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return false;
  const std::int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  out = clampedTime(days * 86400 + hh * 3600 + mm * 60 + ss);
  return true;
}

CookieJar::CookieJar(TimeSource& ts) : ts_(ts) {}

void CookieJar::SetCookies(const URLParts& url, const std::vector<std::string>& set_cookie) {
  if (url.host.empty()) return;
  std::lock_guard lock(mu_);
  WallTime now = ts_.WallNow();
  for (const auto& line : set_cookie) setOne(url, line, now);
}

void CookieJar::setOne(const URLParts& url, std::string_view line, WallTime now) {
  // A browser keeps no cookie longer than this (name, value and attributes together), so a
  // site needs none longer, and one that sends it gains no way to swell every request.
  if (TrimSpace(line).size() > kMaxCookieBytes) return;
  auto semi = line.find(';');
  std::string_view pair = line.substr(0, semi);
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return;
  Cookie c;
  c.name = std::string(TrimSpace(pair.substr(0, eq)));
  if (c.name.empty()) return;
  std::string_view value = TrimSpace(pair.substr(eq + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  c.value = std::string(value);

  std::string domainAttr, pathAttr;
  bool haveMaxAge = false, haveExpires = false;
  long long maxAge = 0;
  WallTime expires{};
  std::string_view attrs = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
  while (!attrs.empty()) {
    auto next = attrs.find(';');
    std::string_view av = attrs.substr(0, next);
    attrs = next == std::string_view::npos ? std::string_view() : attrs.substr(next + 1);
    auto aeq = av.find('=');
    std::string key = ToLowerASCII(TrimSpace(av.substr(0, aeq)));
    std::string_view val = aeq == std::string_view::npos ? std::string_view() : TrimSpace(av.substr(aeq + 1));
    if (key == "domain") {
      domainAttr = ToLowerASCII(val);
      if (domainAttr.starts_with(".")) domainAttr.erase(0, 1);
    } else if (key == "path") {
      pathAttr = std::string(val);
    } else if (key == "max-age") {
      bool ok = !val.empty();
      std::size_t k = (val.size() > 0 && val[0] == '-') ? 1 : 0;
      for (std::size_t x = k; x < val.size(); ++x) ok = ok && val[x] >= '0' && val[x] <= '9';
      if (ok && val.size() > k) {
        haveMaxAge = true;
        maxAge = val.size() > 12 ? (k ? -1 : 1LL << 40) : std::stoll(std::string(val));
      }
    } else if (key == "expires") {
      if (ParseCookieDate(val, expires)) haveExpires = true;
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.http_only = true;
    }
  }

  if (!domainAttr.empty()) {
    if (!domainMatch(url.host, domainAttr)) return;
    c.domain = domainAttr;
    c.host_only = false;
  } else {
    c.domain = url.host;
    c.host_only = true;
  }
  c.path = (!pathAttr.empty() && pathAttr[0] == '/') ? pathAttr : defaultPath(url.path);

  bool remove = false;
  if (haveMaxAge) {
    c.persistent = true;
    if (maxAge <= 0) remove = true;
    else c.expires = clampedTime(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() +
                                 std::min<long long>(maxAge, kMaxExpirySeconds));
  } else if (haveExpires) {
    c.persistent = true;
    if (expires <= now) remove = true;
    else c.expires = expires;
  }

  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& o) {
    return o.name == c.name && o.domain == c.domain && o.path == c.path;
  });
  if (remove) {
    if (same != cookies_.end()) cookies_.erase(same);
    return;
  }
  if (same != cookies_.end()) {
    c.seq = same->seq;  // a replaced cookie keeps its place in the order
    *same = std::move(c);
  } else {
    c.seq = next_seq_++;
    const std::string domain = c.domain;
    cookies_.push_back(std::move(c));
    evictOverLimits(cookies_, domain, now);
  }
}



std::vector<Cookie> CookieJar::Cookies(const URLParts& url) {
  std::vector<Cookie> out;
  if (url.host.empty()) return out;
  std::lock_guard lock(mu_);
  WallTime now = ts_.WallNow();
  std::erase_if(cookies_, [&](const Cookie& c) { return c.persistent && c.expires <= now; });
  bool https = url.scheme == "https";
  for (const auto& c : cookies_) {
    if (c.host_only ? url.host != c.domain : !domainMatch(url.host, c.domain)) continue;
    if (!pathMatch(url.path, c.path)) continue;
    if (c.secure && !https) continue;
    out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(), [](const Cookie& a, const Cookie& b) {
    if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
    return a.seq < b.seq;
  });
  return out;
}

std::string CookieJar::Header(const URLParts& url) {
  std::string out;
  for (const auto& c : Cookies(url)) {
    if (!out.empty()) out += "; ";
    out += c.name + "=" + c.value;
  }
  return out;
}

}  // namespace vo28::api
