/*
 * Guards JSON decoding with a bracket-depth scan that runs before nlohmann's parser sees the text.
 */
#include "core/json.h"

namespace vo28 {

bool JSONNestedTooDeep(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash skips the next byte, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

bool AcceptJSONText(std::string_view text) {
  return !JSONNestedTooDeep(text) && nlohmann::json::accept(text.begin(), text.end());
}

}  // namespace vo28
