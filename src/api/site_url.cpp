/*
 * Prepares a base URL for joining with a path, checks that a URL parses, and renders an HTTP
 * status as status-line text.
 */
#include "api/site_url.h"

#include "api/http_types.h"
#include "core/format.h"

namespace vo28::api {

std::string stripTrailingSlashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::string trimBase(std::string_view base) { return stripTrailingSlashes(TrimSpace(base)); }

bool urlParses(std::string_view url) { return !ParseURL(url).err; }

std::string statusLine(int status) {
  const char* reason = "";
  switch (status) {
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 204: reason = "No Content"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 304: reason = "Not Modified"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 408: reason = "Request Timeout"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 520: reason = ""; break;
    default: break;
  }
  // A listed code gets its reason, so 502 gives "502 Bad Gateway". 520 and any unlisted code give
  // the number alone, as in "418".
  return *reason ? std::to_string(status) + " " + reason : std::to_string(status);
}

}  // namespace vo28::api
