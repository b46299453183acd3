#pragma once
// Text from outside that claims to be UTF-8 but holds bytes of another encoding (a GBK name
// in a site's or a platform's answer).

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vo28 {

// `s` with every byte that starts no valid UTF-8 sequence (a stray byte, a truncated or
// overlong form, a surrogate, a code point above U+10FFFF) replaced by U+FFFD; none when `s`
// is valid as it stands. A JSON reader then reads such a name as text instead of refusing
// the whole answer.
std::optional<std::string> ReplaceInvalidUTF8(std::string_view s);

// ParseJSONText of `text` with its invalid UTF-8 replaced first: for answers whose texts may
// come in another encoding, where one odd name must not cost the whole answer.
template <class J = nlohmann::json>
J ParseJSONTextReplacingUTF8(std::string_view text) {
  const auto replaced = ReplaceInvalidUTF8(text);
  return ParseJSONText<J>(replaced ? std::string_view(*replaced) : text);
}

}  // namespace vo28
