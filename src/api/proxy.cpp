/*
 * Parses the proxy text of an account into a ProxyURL, writes it back as text, splits and joins
 * host:port addresses, and picks the proxy a request uses from the process's proxy variables.
 * ParseProxy works in fixed steps: trim, add a default socks5 scheme, reject control characters,
 * read the scheme, the user info, and the host and port, then check the scheme and host. Every
 * parse failure goes through parseError, which redacts any password first. EnvProxy converts its
 * http and https texts once, at construction, with curlProxyText, which reuses ParseProxy.
 * ProxyFor then calls useProxy, which walks the raw NO_PROXY list on every call.
 */
#include "api/proxy.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <vector>

#include "core/format.h"

namespace vo28::api {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Value of one hex digit in either case, or -1 so that unescape can reject the escape.
int unhex(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes s into out. A '+' is kept as it is, not turned into a space.
bool unescape(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // A '%' needs two more characters, so "ab%4" fails here rather than reading past the end.
      if (i + 2 >= s.size()) return false;
      int a = unhex(s[i + 1]), b = unhex(s[i + 2]);
      if (a < 0 || b < 0) return false;
      out.push_back(static_cast<char>(a * 16 + b));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return true;
}

// Escapes user or password text for String(). Only letters, digits and -_.~$&+,;= stay literal, so
// ':' becomes %3A and '@' becomes %40, and a password containing them still parses back to the
// same value.
std::string escapeUserInfo(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) ||
        std::string_view("-_.~$&+,;=").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// The proxy text as an error may show it: a password in the user info becomes "xxxxx", so the
// texts of a refused proxy (which reach every request error and the log) never carry it.
std::string redactedProxyText(std::string_view text) {
  auto scheme = text.find("://");
  std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  auto end = text.find_first_of("/?#", start);
  std::string_view authority = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // The last '@' is used, so a password containing a literal '@' is still hidden in full.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string_view info = authority.substr(0, at);
  auto colon = info.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, start + colon + 1)) + "xxxxx" + std::string(text.substr(start + at));
}

// Builds the inner error in the form parse "<redacted text>": reason, which fail then wraps with
// the Chinese prefix.
Error parseError(std::string_view text, std::string why) {
  return Error::New("parse " + Quote(redactedProxyText(text)) + ": " + why);
}

}  // namespace

// Brackets any host that contains ':', for example ("::1", "80") gives "[::1]:80".
std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + std::string(port);
  return std::string(host) + ":" + std::string(port);
}

std::string ProxyURL::HostPort() const {
  // Without a port, only the brackets of an IPv6 host are added, so no trailing ':' appears.
  if (port.empty()) return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return JoinHostPort(host, port);
}

std::string ProxyURL::String() const {
  std::string s = scheme + "://";
  if (has_user) {
    s += escapeUserInfo(user);
    if (has_password) s += ":" + escapeUserInfo(password);
    s += "@";
  }
  return s + HostPort() + rest;
}

Result<std::optional<ProxyURL>> ParseProxy(std::string_view input) {
  std::string text(TrimSpace(input));
  if (text.empty()) return std::optional<ProxyURL>{};
  if (text.find("://") == std::string::npos) text = "socks5://" + text;

  auto fail = [&](std::string why) {
    return Error::Wrap("代理地址无法解析: " + parseError(text, why).message(), parseError(text, why));
  };
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return fail("net/url: invalid control character in URL");
  }
  ProxyURL u;
  // Because of the prefix above, the text always contains a ':' here, so colon is never npos.
  auto colon = text.find(':');
  if (colon == 0 || !isAlpha(text[0])) return fail("missing protocol scheme");
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
      return fail("first path segment in URL cannot contain colon");
    }
  }
  u.scheme = ToLowerASCII(std::string_view(text).substr(0, colon));
  std::string_view rest = std::string_view(text).substr(colon + 1);
  // Only a "//" after the scheme starts an authority; any other rest is kept as it stands and
  // leaves the host empty, which fails the host check below.
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    u.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
    std::string_view hostport = authority;
    // The user info ends at the last '@' of the authority, and the user then ends at its first
    // ':'. For example "a:p%40ss@h:1080" gives user "a" and password "p@ss".
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      hostport = authority.substr(at + 1);
      for (char c : info) {
        if (!isAlpha(c) && !isDigit(c) && std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) {
          return fail("net/url: invalid userinfo");
        }
      }
      auto pc = info.find(':');
      std::string_view user = info.substr(0, pc);
      if (!unescape(user, u.user)) return fail("invalid URL escape " + Quote(user));
      u.has_user = true;
      if (pc != std::string_view::npos) {
        std::string_view pass = info.substr(pc + 1);
        if (!unescape(pass, u.password)) return fail("invalid URL escape in password");
        u.has_password = true;
      }
    }
    std::string_view host = hostport, port;
    // A bracketed host may be followed only by nothing or by ":port", so "[::1]" gives host "::1"
    // with an empty port.
    if (!hostport.empty() && hostport[0] == '[') {
      auto close = hostport.find(']');
      if (close == std::string_view::npos) return fail("missing ']' in host");
      host = hostport.substr(1, close - 1);
      std::string_view after = hostport.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return fail("invalid port " + Quote(after) + " after host");
        port = after.substr(1);
      }
    } else if (auto pc = hostport.rfind(':'); pc != std::string_view::npos) {
      host = hostport.substr(0, pc);
      port = hostport.substr(pc + 1);
    }
    for (char c : port) {
      if (!isDigit(c)) return fail("invalid port " + Quote(std::string(":") + std::string(port)) + " after host");
    }
    for (char c : host) {
      if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' || c == '\\' ||
          c == '^' || c == '`') {
        return fail("invalid character " + Quote(std::string(1, c)) + " in host name");
      }
    }
    std::string h;
    if (!unescape(host, h)) return fail("invalid URL escape " + Quote(host));
    u.host = h;
    u.port = std::string(port);
  } else {
    u.rest = std::string(rest);
  }
  if (u.scheme != "http" && u.scheme != "https" && !u.IsSocks()) {
    return Error::New("不支持的代理类型 " + Quote(u.scheme) + "（支持 socks5 / http / https）");
  }
  if (TrimSpace(u.host).empty()) return Error::New("代理地址缺少 主机:端口");
  return std::optional<ProxyURL>(std::move(u));
}

// Splits at the last ':'. "[::1]:80" gives "::1" and "80", and "host:" gives an empty port. "::1"
// fails as too many colons, and "[::1]::80" fails because the ']' must come right before the last
// ':'.
Error SplitHostPort(std::string_view hp, std::string& host, std::string& port) {
  auto addrErr = [&](const char* why) {
    return Error::New("address " + std::string(hp) + ": " + why);
  };
  auto last = hp.rfind(':');
  if (last == std::string_view::npos) return addrErr("missing port in address");
  std::string_view h;
  if (!hp.empty() && hp[0] == '[') {
    auto close = hp.find(']');
    if (close == std::string_view::npos) return addrErr("missing ']' in address");
    if (close + 1 == hp.size()) return addrErr("missing port in address");
    // Here close + 1 is the character after ']'. If it is not the last ':', a ':' there means an
    // extra colon, and anything else means the port separator is missing.
    if (close + 1 != last) {
      return addrErr(hp[close + 1] == ':' ? "too many colons in address" : "missing port in address");
    }
    h = hp.substr(1, close - 1);
    if (h.find('[') != std::string_view::npos) return addrErr("unexpected '[' in address");
  } else {
    h = hp.substr(0, last);
    if (h.find(':') != std::string_view::npos) return addrErr("too many colons in address");
    if (h.find('[') != std::string_view::npos) return addrErr("unexpected '[' in address");
    if (h.find(']') != std::string_view::npos) return addrErr("unexpected ']' in address");
  }
  if (hp.substr(last + 1).find_first_of("[]") != std::string_view::npos) {
    return addrErr("unexpected ']' in address");
  }
  host = std::string(h);
  port = std::string(hp.substr(last + 1));
  return Error();
}

// ---- environment proxy ----

namespace {
// An empty upper-case variable counts as unset, so the lower-case one is tried next.
std::string env2(const char* upper, const char* lower) {
  if (const char* v = std::getenv(upper); v && *v) return v;
  if (const char* v = std::getenv(lower); v && *v) return v;
  return {};
}

// libcurl form of an environment proxy: a scheme (http when none) and an explicit port.
std::string curlProxyText(const std::string& text) {
  std::string t(TrimSpace(text));
  if (t.empty()) return {};
  if (t.find("://") == std::string::npos) t = "http://" + t;
  auto p = ParseProxy(t);
  if (p.err || !p.value) return {};
  ProxyURL u = *p.value;
  if (u.port.empty()) u.port = u.scheme == "https" ? "443" : u.IsSocks() ? "1080" : "80";
  // In libcurl, socks5h makes the proxy resolve host names, so names are not resolved locally.
  if (u.scheme == "socks" || u.scheme == "socks5") u.scheme = "socks5h";
  return u.String();
}

// Writes 4 bytes for IPv4 and 16 for IPv6 into out; family tells the caller how many are valid.
bool parseIPv4or6(const std::string& s, unsigned char out[16], int& family) {
  if (inet_pton(AF_INET, s.c_str(), out) == 1) {
    family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), out) == 1) {
    family = AF_INET6;
    return true;
  }
  return false;
}
}  // namespace

EnvProxy::EnvProxy(std::string http, std::string https, std::string no_proxy)
    : http_(curlProxyText(http)), https_(curlProxyText(https)), no_(std::move(no_proxy)) {}

EnvProxy EnvProxy::FromEnvironment() {
  return EnvProxy(env2("HTTP_PROXY", "http_proxy"), env2("HTTPS_PROXY", "https_proxy"),
                  env2("NO_PROXY", "no_proxy"));
}

std::string EnvProxy::ProxyFor(const URLParts& url) const {
  // Only http and https requests can get a proxy; any other scheme gets none.
  const std::string& p = url.scheme == "https" ? https_ : url.scheme == "http" ? http_ : std::string();
  if (p.empty() || !useProxy(url)) return {};
  return p;
}

// Returns false when the host must be reached directly. localhost, 127.x.x.x and ::1 are always
// direct, whatever NO_PROXY says.
bool EnvProxy::useProxy(const URLParts& url) const {
  const std::string& host = url.host;
  if (host == "localhost") return false;
  unsigned char ip[16];
  int fam = 0;
  bool isIP = parseIPv4or6(host, ip, fam);
  if (isIP) {
    if (fam == AF_INET && ip[0] == 127) return false;
    static const unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (fam == AF_INET6 && std::equal(ip, ip + 16, loop6)) return false;
  }
  // Each comma-separated entry is trimmed and lower-cased, and empty entries, for example from
  // "a,,b", are skipped.
  std::string_view rest = no_;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string entry = ToLowerASCII(TrimSpace(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return false;
    // CIDR entries apply only to hosts written as IP addresses of the same family. Any other entry
    // containing '/' is ignored.
    if (auto slash = entry.find('/'); slash != std::string::npos) {
      unsigned char net[16];
      int nfam = 0;
      if (isIP && parseIPv4or6(entry.substr(0, slash), net, nfam) && nfam == fam) {
        int bits = std::atoi(entry.c_str() + slash + 1);
        int bytes = fam == AF_INET ? 4 : 16;
        bool match = true;
        for (int i = 0; i < bytes && bits > 0; ++i, bits -= 8) {
          unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
          if ((ip[i] & mask) != (net[i] & mask)) match = false;
        }
        if (match) return false;
      }
      continue;
    }
    std::string ehost = entry, eport;
    std::string h, p;
    // When the entry splits as host:port, the two parts are used. Otherwise, as with a bare "::1",
    // the whole entry stays the host with no port.
    if (!SplitHostPort(entry, h, p)) {
      ehost = h;
      eport = p;
    }
    // An entry with a port applies only to requests on that port, compared as decimal text.
    if (!eport.empty() && eport != std::to_string(url.port)) continue;
    unsigned char eip[16];
    int efam = 0;
    if (parseIPv4or6(ehost, eip, efam)) {
      if (isIP && efam == fam && std::equal(eip, eip + (fam == AF_INET ? 4 : 16), ip)) return false;
      continue;
    }
    // "*.example.com" is treated as ".example.com". A leading dot matches the bare domain and any
    // subdomain, and a plain "example.com" matches itself and its subdomains but not
    // "badexample.com".
    if (ehost.starts_with("*.")) ehost.erase(0, 1);
    if (ehost.starts_with(".")) {
      if (host.ends_with(ehost) || host == ehost.substr(1)) return false;
    } else if (host == ehost || host.ends_with("." + ehost)) {
      return false;
    }
  }
  // No entry matched, so the request goes through the proxy.
  return true;
}

}  // namespace vo28::api
