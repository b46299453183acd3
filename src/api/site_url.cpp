#include "api/site_url.h"

#include <curl/curl.h>

#include "core/format.h"

namespace vo28::api {

std::string stripTrailingSlashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::string trimBase(std::string_view base) { return stripTrailingSlashes(TrimSpace(base)); }

bool urlParses(std::string_view url) {
  if (url.empty() || url.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string_view::npos) return false;
  CURLU* h = curl_url();
  if (!h) return false;
  std::string s(url);
  CURLUcode rc = curl_url_set(h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  curl_url_cleanup(h);
  return rc == CURLUE_OK;
}

}  // namespace vo28::api
