#pragma once
// HTML-form encoding of query strings and form bodies as the member site's own pages send
// them: pairs ordered by the byte order of their unencoded keys, joined by "&".

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo28::api {

using FormValues = std::vector<std::pair<std::string, std::string>>;

// Percent-encoding of a form value: letters, digits and "-_.~" stay, a blank becomes "+".
std::string formEscape(std::string_view s);
// The pairs sorted by key (stable for equal keys) and encoded.
std::string encodeForm(FormValues values);

}  // namespace vo28::api
