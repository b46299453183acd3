// Any bytes as Set-Cookie lines (one per input line) stored from a few fixed addresses on a
// clock fixed at 1 Jan 2026, and every line read as a cookie date. What the jar hands out
// must be a cookie for that address that has not expired; a date that reads must stay within
// the clamped range and read back the same when written in the usual form.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/cookie_jar.h"
#include "core/time_source.h"

namespace {

using vo28::WallTime;
using vo28::api::Cookie;
using vo28::api::URLParts;

constexpr std::int64_t kStart = 1767225600;  // 2026-01-01 00:00:00 UTC
// The jar clamps expiries to about ±9e9 seconds around 1970.
constexpr std::int64_t kBound = 9'000'000'000LL;

URLParts url(const char* scheme, const char* host, const char* path) {
  URLParts u;
  u.scheme = scheme;
  u.host = host;
  u.port = std::string_view(scheme) == "https" ? 443 : 80;
  u.path = path;
  return u;
}

std::int64_t unixSeconds(WallTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

void checkDate(std::string_view text) {
  WallTime d{};
  if (!vo28::api::ParseCookieDate(text, d)) return;
  const std::int64_t s = unixSeconds(d);
  if (s < -kBound || s > kBound) std::abort();
  if (s == -kBound || s == kBound) return;  // clamped: the text held a date beyond the bound
  // Written back as an IMF-fixdate, the date reads the same.
  const auto days = std::chrono::floor<std::chrono::days>(d);
  const std::chrono::year_month_day ymd(days);
  const std::chrono::hh_mm_ss hms(std::chrono::duration_cast<std::chrono::seconds>(d - days));
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02u %s %04d %02d:%02d:%02d GMT", static_cast<unsigned>(ymd.day()),
                months[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  WallTime again{};
  if (!vo28::api::ParseCookieDate(buf, again) || again != d) std::abort();
}

void checkServed(vo28::api::CookieJar& jar, const URLParts& u, WallTime now) {
  const std::vector<Cookie> got = jar.Cookies(u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Cookie& c = got[i];
    if (c.name.empty() || c.path.empty() || c.path[0] != '/') std::abort();
    if (c.persistent && c.expires <= now) std::abort();
    if (c.host_only && c.domain != u.host) std::abort();
    if (!c.host_only && u.host != c.domain &&
        !(u.host.size() > c.domain.size() && u.host.ends_with("." + c.domain))) {
      std::abort();
    }
    if (c.secure && u.scheme != "https") std::abort();
    if (i > 0 && got[i - 1].path.size() < c.path.size()) std::abort();
  }
  (void)jar.Header(u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos <= in.size();) {
    auto nl = in.find('\n', pos);
    if (nl == std::string_view::npos) nl = in.size();
    lines.emplace_back(in.substr(pos, nl - pos));
    pos = nl + 1;
  }
  for (const auto& l : lines) checkDate(l);

  const URLParts urls[] = {url("https", "www.site.example", "/Member/Login"), url("http", "site.example", "/"),
                           url("https", "api.site.example", "/Member"), url("http", "127.0.0.1", "/a/b")};
  vo28::VirtualTime vt(WallTime{} + std::chrono::seconds(kStart));
  vo28::api::CookieJar jar(vt);
  // Lines go to the address picked by their first byte, so one input can set cookies from
  // several addresses and read them from the others.
  for (const auto& l : lines) {
    const std::size_t pick = l.empty() ? 0 : static_cast<unsigned char>(l[0]) % 4;
    jar.SetCookies(urls[pick], {l.empty() ? l : l.substr(1)});
  }
  for (const auto& u : urls) checkServed(jar, u, vt.WallNow());
  // A day later, and a hundred years later: nothing expired is ever handed out.
  for (auto step : {std::chrono::hours(24), std::chrono::hours(24 * 365 * 100)}) {
    vt.SetWall(vt.WallNow() + step);
    for (const auto& u : urls) checkServed(jar, u, vt.WallNow());
  }
  return 0;
}
