// Any bytes as the proxy text of an account, as a host:port address and as the environment's
// proxy variables. A refused proxy text never shows its password; an accepted one, written
// back, reads as the same proxy; a split address, joined again, splits the same.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/proxy.h"
#include "core/format.h"

namespace {

using vo28::api::ProxyURL;

// The password of the user info as the parser finds it (raw, still escaped), or empty;
// `rest` gets the text without the password, `masked` the text with the password shown as
// the parser's mask.
std::string_view rawPassword(std::string_view text, std::string& rest, std::string& masked) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return {};
  auto colon = text.find(':');
  if (colon != sep) return {};
  const std::size_t start = sep + 3;
  auto end = text.find_first_of("/?#", start);
  std::string_view authority = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  std::string_view info = authority.substr(0, at);
  auto pc = info.find(':');
  if (pc == std::string_view::npos) return {};
  rest = std::string(text.substr(0, start + pc + 1)) + std::string(text.substr(start + at));
  masked = std::string(text.substr(0, start + pc + 1)) + "xxxxx" + std::string(text.substr(start + at));
  return info.substr(pc + 1);
}

bool sameProxy(const ProxyURL& a, const ProxyURL& b) {
  return a.scheme == b.scheme && a.user == b.user && a.password == b.password && a.has_user == b.has_user &&
         a.has_password == b.has_password && a.host == b.host && a.port == b.port && a.rest == b.rest;
}

// A host the parser could have read from text: written back raw, it must not change the
// URL's structure nor hold characters the parser refuses.
bool plainHost(const std::string& host) {
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7f || std::string_view("/?#@[]%<>\"{}|\\^`").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

void checkProxy(std::string_view in) {
  auto r = vo28::api::ParseProxy(in);
  std::string text(vo28::TrimSpace(in));
  if (text.find("://") == std::string::npos) text = "socks5://" + text;
  if (r.err) {
    std::string rest, masked;
    std::string_view pw = rawPassword(text, rest, masked);
    // The masked text as the error quotes it is taken out first, then the mask and the fixed
    // wording: the password's text can stand across the host, the closing quote and what
    // follows ("@y\":" in `parse "h://a:xxxxx@y": ...`), and a password such as ":xxxxx"
    // or "aracter" would match the mask or the wording.
    std::string msg = r.err.message();
    if (!pw.empty()) {
      const std::string quoted = vo28::Quote(masked);
      for (auto m = msg.find(quoted); m != std::string::npos; m = msg.find(quoted, m)) msg.replace(m, quoted.size(), "\x01");
    }
    for (const char* fixed : {"xxxxx", "net/url: invalid control character in URL", "missing protocol scheme",
                              "first path segment in URL cannot contain colon", "net/url: invalid userinfo",
                              "invalid URL escape in password", "invalid URL escape", "missing ']' in host",
                              "invalid port", "after host", "invalid character", "in host name", "parse "}) {
      const std::string_view f(fixed);
      for (auto m = msg.find(f); m != std::string::npos; m = msg.find(f, m)) msg.replace(m, f.size(), "\x01");
    }
    // Only printable passwords are looked for: the error quotes other bytes escaped.
    bool printable = true;
    for (unsigned char ch : pw) printable = printable && ch > 0x20 && ch < 0x7f;
    // The rest of the text is compared as quoted too: "\\xba,!" holds "a,!".
    const bool elsewhere = rest.find(pw) != std::string::npos || vo28::Quote(rest).find(pw) != std::string::npos;
    if (printable && pw.size() >= 4 && !elsewhere && msg.find(pw) != std::string::npos) {
      std::abort();
    }
    return;
  }
  if (!r.value) {
    if (!vo28::TrimSpace(in).empty()) std::abort();
    return;
  }
  const ProxyURL& u = *r.value;
  if (u.host.empty()) std::abort();
  for (char c : u.port) {
    if (c < '0' || c > '9') std::abort();
  }
  if (!plainHost(u.host)) return;
  auto again = vo28::api::ParseProxy(u.String());
  if (again.err || !again.value || !sameProxy(*again.value, u)) std::abort();
}

void checkHostPort(std::string_view in) {
  std::string host, port;
  if (vo28::api::SplitHostPort(in, host, port)) return;
  std::string h2, p2;
  if (vo28::api::SplitHostPort(vo28::api::JoinHostPort(host, port), h2, p2) || h2 != host || p2 != port) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  checkProxy(in);
  checkHostPort(in);
  // As HTTP_PROXY, HTTPS_PROXY and NO_PROXY at once.
  vo28::api::EnvProxy env{std::string(in), std::string(in), std::string(in)};
  for (const char* host : {"site.example", "127.0.0.1", "::1"}) {
    for (const char* scheme : {"http", "https"}) {
      vo28::api::URLParts u;
      u.scheme = scheme;
      u.host = host;
      u.port = std::string_view(scheme) == "https" ? 443 : 80;
      u.path = "/";
      (void)env.ProxyFor(u);
    }
  }
  return 0;
}
