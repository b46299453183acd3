#pragma once
// An in-memory cookie jar with the RFC 6265 rules (domain, path, expiry, secure) and no
// public-suffix list, so a site may set cookies for any parent domain. Safe for concurrent use.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_types.h"
#include "core/time_source.h"

namespace vo28::api {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  std::string path;
  bool host_only = true;
  bool secure = false;
  bool http_only = false;
  bool persistent = false;
  WallTime expires{};
  std::uint64_t seq = 0;  // creation order
};

class CookieJar {
 public:
  explicit CookieJar(TimeSource& ts = SystemTime());

  // Stores the cookies of the Set-Cookie header values of an answer from `url`.
  void SetCookies(const URLParts& url, const std::vector<std::string>& set_cookie);
  // The cookies to send to `url`: longer paths first, then older first.
  std::vector<Cookie> Cookies(const URLParts& url);
  // The same as one Cookie header text ("name=value; ..."), empty when none.
  std::string Header(const URLParts& url);

 private:
  void setOne(const URLParts& url, std::string_view line, WallTime now);
  TimeSource& ts_;
  std::mutex mu_;
  std::uint64_t next_seq_ = 1;
  std::vector<Cookie> cookies_;
};

// RFC 6265 date parsing of an Expires attribute; false when the text is no date.
bool ParseCookieDate(std::string_view text, WallTime& out);

}  // namespace vo28::api
