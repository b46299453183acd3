#pragma once
// Joining the member site's base address with a path, the way every site request does it.

#include <string>
#include <string_view>

namespace vo28::api {

// The base without surrounding white space and trailing "/".
std::string trimBase(std::string_view base);
// The base without trailing "/" (white space kept, as some requests do).
std::string stripTrailingSlashes(std::string_view base);
// True when `url` is an absolute URL that a request can be sent to.
bool urlParses(std::string_view url);
// The status line's text of an answer ("502 Bad Gateway"; the code alone for unusual codes).
std::string statusLine(int status);

}  // namespace vo28::api
