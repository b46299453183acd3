// The shared JSON entry: nesting beyond the limit is refused before anything is decoded;
// brackets inside texts and stray closing brackets do not count.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "core/json.h"
#include "core/scheduler.h"
#include "core/time_source.h"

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

// Answers are decoded and used on scheduler tasks, whose stacks are far smaller than a
// thread's. A value nested as deep as the limit allows, objects and arrays in turn, is
// copied, compared, printed and destroyed there (each recursing once per level) in every
// build, the sanitizers' and unoptimised ones included.
TEST(JSONText, AValueAtTheLimitIsCopiedComparedAndPrintedOnATaskStack) {
  std::string text;
  for (int i = 0; i < kMaxJSONDepth; ++i) text += i % 2 ? "[" : "{\"k\":";
  text += "1";
  for (int i = kMaxJSONDepth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
  ASSERT_FALSE(JSONNestedTooDeep(text));
  bool equal = false, orderedEqual = false;
  std::size_t printed = 0;
  Scheduler sched(SystemTime());
  std::promise<void> ran;
  sched.Post([&] {
    const auto doc = ParseJSONText(text);
    const auto copy = doc;
    equal = !doc.is_discarded() && copy == doc;
    printed = copy.dump().size();
    const auto ordered = ParseJSONText<nlohmann::ordered_json>(text);
    orderedEqual = ordered == nlohmann::ordered_json(ordered);
    ran.set_value();
  });
  ran.get_future().wait();
  EXPECT_TRUE(equal);
  EXPECT_TRUE(orderedEqual);
  EXPECT_EQ(printed, text.size());
}

}  // namespace
}  // namespace vo28
