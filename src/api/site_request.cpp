/*
 * Builds the headers and cookie texts of site requests, judges answer bodies and network errors,
 * encodes forms, and reads session cookies back out of the client's jar. applyDefaultHeaders sets
 * Accept, the caller's options and an Origin, and the two browser sets add further headers to a
 * request. normalizeCookieHeader relies on extractCurlHeader for pasted commands, and EncodeForm
 * relies on QueryEscape. Patterns() hands out one shared set of compiled expressions.
 */
#include "api/site_request.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cmath>

#include "api/cookie_jar.h"
#include "api/http_client.h"
#include "api/json_values.h"
#include "core/context.h"
#include "core/format.h"
#include "core/json.h"

namespace vo28::api {
namespace {

// Quote characters are stripped from both ends first and blanks after, so "'token=x '" ends as
// "token=x".
std::string trimQuotesAndSpace(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return std::string(TrimSpace(s));
}

bool containsFold(std::string_view hay, std::string_view needle) {
  return ToLowerASCII(hay).find(ToLowerASCII(needle)) != std::string::npos;
}

}  // namespace

void applyDefaultHeaders(Request& req, const RequestOptions& o) {
  req.header.Set("Accept", std::string(kAcceptJSON));
  if (!o.UserAgent.empty()) req.header.Set("User-Agent", o.UserAgent);
  if (!o.Cookie.empty()) req.header.Set("Cookie", o.Cookie);
  if (!o.Referer.empty()) req.header.Set("Referer", o.Referer);
  if (!o.Origin.empty()) {
    req.header.Set("Origin", o.Origin);
  } else if (auto u = ParseURL(req.url); !u.err) {
    // The origin keeps an explicit port as the URL gives it.
    std::string host = u.value.host.find(':') != std::string::npos ? "[" + u.value.host + "]" : u.value.host;
    bool defPort = (u.value.scheme == "http" && u.value.port == 80) || (u.value.scheme == "https" && u.value.port == 443);
    req.header.Set("Origin", u.value.scheme + "://" + host + (defPort ? "" : ":" + std::to_string(u.value.port)));
  }
}

void applyBrowserLikeHeaders(Request& req) {
  req.header.Set("Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8");
  req.header.Set("Cache-Control", "no-cache");
  req.header.Set("Pragma", "no-cache");
  req.header.Set("Sec-Fetch-Dest", "document");
  req.header.Set("Sec-Fetch-Mode", "navigate");
  req.header.Set("Sec-Fetch-Site", "same-origin");
  req.header.Set("Upgrade-Insecure-Requests", "1");
}

void applyBetCheckedBrowserHeaders(Request& req) {
  req.header.Set("Sec-Fetch-Dest", "empty");
  req.header.Set("Sec-Fetch-Mode", "cors");
  req.header.Set("Sec-Fetch-Site", "same-origin");
  req.header.Set("Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6");
}

// Both parts are trimmed, so a token " abc " with a blank cf_bm gives "token=abc", and two blanks
// give "".
std::string CookieHeader(std::string_view token, std::string_view cf_bm) {
  auto t = TrimSpace(token);
  auto c = TrimSpace(cf_bm);
  std::string out;
  if (!t.empty()) out = "token=" + std::string(t);
  if (!c.empty()) {
    if (!out.empty()) out += "; ";
    out += "__cf_bm=" + std::string(c);
  }
  return out;
}

std::string normalizeCookieHeader(std::string_view text) {
  std::string s(TrimSpace(text));
  if (s.empty()) return {};
  // A text that looks like a cURL command is searched for its cookie header first. If none is
  // found, it falls through to the plain handling below.
  if (s.starts_with("curl ") || s.find("-H ") != std::string::npos || containsFold(s, "--header")) {
    std::string v = extractCurlHeader(s, "cookie");
    if (!v.empty()) return v;
  }
  std::string lower = ToLowerASCII(s);
  // ToLowerASCII keeps byte positions, so the offset found in `lower` also cuts `s` right after
  // "cookie:". "Cookie: a=1" therefore becomes "a=1" once trimmed.
  if (auto pos = lower.find("cookie:"); pos != std::string::npos) s = s.substr(pos + 7);
  return trimQuotesAndSpace(s);
}

std::string extractCurlHeader(std::string_view text, std::string_view name) {
  std::string lower = ToLowerASCII(text);
  std::string needle = ToLowerASCII(name) + ":";
  std::size_t pos = 0;
  while (pos < lower.size()) {
    auto at = lower.find(needle, pos);
    if (at == std::string::npos) return {};
    std::string_view before = TrimSpace(std::string_view(text).substr(0, at));
    // A match counts only at the start of the text, right after a quote, or after -H or -h. So
    // "set-cookie:" is passed over and the search resumes beyond it.
    bool counts = before.empty() || before.back() == '\'' || before.back() == '"' || before.ends_with("-h") ||
                  before.ends_with("-H");
    pos = at + needle.size();
    if (counts) {
      std::string_view v = text.substr(pos);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.front() == '\'' || v.front() == '"')) v.remove_prefix(1);
      // The value ends at the first quote or line break, so "curl -H 'cookie: a=1; b=2' -H ..."
      // yields "a=1; b=2". An empty value lets the search continue.
      auto end = v.find_first_of("'\"\r\n");
      std::string value(TrimSpace(v.substr(0, end)));
      if (!value.empty()) return value;
    }
  }
  return {};
}

std::string bodySnippet(std::string_view body) {
  std::string out;
  bool space = false;
  // Each run of white space becomes one blank and both ends are trimmed before the 300-byte cut,
  // so "a \n\t b" gives "a b".
  for (char c : TrimSpace(body)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      space = true;
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return std::string(CutUTF8(out, 300));
}

bool businessResponseOK(std::string_view body) {
  auto t = TrimSpace(body);
  // Empty bodies, HTML bodies (starting with '<'), over-deep nesting and JSON that is not an
  // object all count as no live session.
  if (t.empty() || t.front() == '<') return false;
  if (jsonNestedTooDeep(t)) return false;
  auto j = ParseJSONText(t);
  if (j.is_discarded() || !j.is_object()) return false;
  long long state = 0;
  std::string msg;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Keys are compared without regard to case. A null State or Msg is ignored, while a value of
    // the wrong type fails the whole check.
    if (EqualFoldASCII(it.key(), "State")) {
      const auto& v = it.value();
      if (v.is_null()) continue;
      if (!v.is_number()) return false;
      // Only a whole number that fits an integer is a State; anything else does not decode.
      if (v.is_number_float()) {
        double d = v.get<double>();
        // The bounds are ±2^63, the range of long long, so 3.0 reads as 3 while 3.5, NaN or 1e19
        // fail.
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) || d != std::trunc(d)) return false;
        state = static_cast<long long>(d);
      } else if (v.is_number_unsigned()) {
        if (v.get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX)) return false;
        state = static_cast<long long>(v.get<unsigned long long>());
      } else {
        state = v.get<long long>();
      }
    } else if (EqualFoldASCII(it.key(), "Msg")) {
      const auto& v = it.value();
      if (v.is_null()) continue;
      if (!v.is_string()) return false;
      msg = v.get<std::string>();
    }
  }
  // A missing State stays 0 and passes. State -2, or a Msg containing either of the two marker
  // texts, means the session is not live.
  if (state == -2) return false;
  return msg.find("登录") == std::string::npos && msg.find("过期") == std::string::npos;
}

bool isRetriableNetErr(const Error& err) {
  if (!err) return false;
  // End of stream, a timeout, or an aborted, reset or timed-out socket errno count as worth
  // retrying. So do a context deadline and messages naming a forcibly closed or reset connection.
  if (auto* d = err.As<NetErrorDetail>()) {
    using K = NetErrorDetail::Kind;
    if (d->kind == K::EndOfStream || d->kind == K::Timeout) return true;
    if (d->sys_errno == ECONNABORTED || d->sys_errno == ECONNRESET || d->sys_errno == ETIMEDOUT) return true;
  }
  if (err.Is(ContextDeadlineExceeded())) return true;
  std::string t = ToLowerASCII(err.message());
  return t.find("forcibly closed") != std::string::npos || t.find("connection reset") != std::string::npos;
}

Error NewBlockedError(int status, std::string msg) {
  auto d = std::make_shared<BlockedError>();
  // msg is copied into the detail before it is moved into the error's text, so both carry it.
  d->Status = status;
  d->Msg = msg;
  return Error::Typed(std::move(msg), std::move(d));
}

std::string QueryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Letters, digits and "-_.~" stay as they are. A blank becomes "+" and any other byte becomes
  // "%XX" in upper-case hex, so UTF-8 "a b/é" gives "a+b%2F%C3%A9".
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string EncodeForm(const std::multimap<std::string, std::string>& values) {
  std::string out;
  // The multimap yields keys in ascending order and equal keys in insertion order, so {b:"2", a:"x
  // y"} encodes as "a=x+y&b=2".
  for (const auto& [k, v] : values) {
    if (!out.empty()) out.push_back('&');
    out += QueryEscape(k) + "=" + QueryEscape(v);
  }
  return out;
}

const SitePatterns& Patterns() {
  // A function-local static, built on the first call; C++ runs that construction once even with
  // concurrent callers.
  static const SitePatterns p;
  return p;
}

std::pair<std::string, std::string> Client::ExtractCookieFields(std::string_view site_url) const {
  // An absent client or jar, or a site URL that fails to parse or has no host, gives an empty
  // pair.
  if (!httpClient || !httpClient->jar) return {};
  auto u = ParseURL(TrimSpace(site_url));
  if (u.err || u.value.host.empty()) return {};
  std::string token, cf;
  bool haveToken = false;
  for (const auto& c : httpClient->jar->Cookies(u.value)) {
    // The first cookie named "token" or "tokenSID" is kept, while for "__cf_bm" the last one
    // listed wins.
    if (!haveToken && (c.name == "token" || c.name == "tokenSID")) {
      token = c.value;
      haveToken = true;
    }
    if (c.name == "__cf_bm") cf = c.value;
  }
  return {token, cf};
}

std::string Client::AllCookies(std::string_view site_url) const {
  if (!httpClient || !httpClient->jar) return {};
  auto u = ParseURL(TrimSpace(site_url));
  if (u.err || u.value.host.empty()) return {};
  std::string out;
  for (const auto& c : httpClient->jar->Cookies(u.value)) {
    // Cookies with a blank name are skipped; the rest are joined as "name=value" separated by ";
    // ".
    if (TrimSpace(c.name).empty()) continue;
    if (!out.empty()) out += "; ";
    out += c.name + "=" + c.value;
  }
  return out;
}

}  // namespace vo28::api
