// The shared JSON entry: nesting beyond the limit is refused before anything is decoded;
// brackets inside texts and stray closing brackets do not count.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace vo28 {
namespace {

std::string nested(int levels, std::string_view inner = "1") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JSONText, NestingLimit) {
  struct Case {
    std::string text;
    bool tooDeep;
  };
  const Case cases[] = {
      {nested(kMaxJSONDepth), false},
      {nested(kMaxJSONDepth + 1), true},
      {nested(kMaxJSONDepth / 2, "{\"a\":" + nested(kMaxJSONDepth / 2 + 1) + "}"), true},
      {"\"" + std::string(5000, '[') + "\"", false},                 // inside a text
      {"[\"\\\"" + std::string(5000, '{') + "\"]", false},           // after an escaped quote
      {std::string(3000, ']') + nested(kMaxJSONDepth + 1), true},   // stray closers lower nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONNestedTooDeep(c.text), c.tooDeep) << c.text.substr(0, 40);
    const auto j = ParseJSONText(c.text);
    if (c.tooDeep) EXPECT_TRUE(j.is_discarded());
    EXPECT_EQ(AcceptJSONText(c.text), !j.is_discarded());
  }
  EXPECT_EQ(ParseJSONText(nested(kMaxJSONDepth)).dump().size(), 2u * kMaxJSONDepth + 1);
  EXPECT_TRUE(ParseJSONText<nlohmann::ordered_json>("{\"b\":1,\"a\":2}").is_object());
  EXPECT_TRUE(ParseJSONText("{} x").is_discarded());  // trailing data
  EXPECT_TRUE(ParseJSONText("").is_discarded());
}

}  // namespace
}  // namespace vo28
