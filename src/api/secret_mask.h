#pragma once
// How a secret (an API key, a token, an agent's uid) appears in a log line: never in the clear.

#include <string>
#include <string_view>

namespace vo28::api {

// "(empty)" for an empty text, "****" for one of at most 8 bytes, otherwise its first 4 bytes,
// "..." and its last 4 bytes.
std::string MaskSecret(std::string_view s);

}  // namespace vo28::api
