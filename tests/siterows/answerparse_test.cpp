/*
 * Table-driven checks of the answer-parsing helpers that the site row parsers build on. They cover
 * writing numbers without exponents, reading 64-bit integers from texts or numbers, stringifying
 * every JSON kind, and picking fields with case-insensitive or exact keys. They also cover the
 * ParseJSON entry point with its UTF-8 repair and nesting limit, and body trimming. Each table row
 * builds its input with J and names the JSON literal in any failure message.
 */
#include "siterows/answerparse.h"

#include <array>

#include <gtest/gtest.h>

namespace vo28::siterows::answerparse {
namespace {

using namespace std::string_view_literals;

// Builds the Json straight from the literal rather than through ParseJSON, so each case exercises
// only the helper under test.
Json J(std::string_view text) { return Json::parse(text); }

TEST(AnswerParse, PlainNumberHasNoExponentAndShortestDigits) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"3", "3"},         {"3.0", "3"},        {"1.5", "1.5"},          {"-2.25", "-2.25"},
      {"1e21", "1000000000000000000000"},      {"1.5e-7", "0.00000015"}, {"0.1", "0.1"},
      {"18446744073709551615", "18446744073709551615"},                 {"-9223372036854775808", "-9223372036854775808"},
  };
  // The 1e21 and 1.5e-7 rows must come back written out in full, and the two 20-digit rows show
  // the largest unsigned and smallest signed 64-bit values kept exact.
  for (const auto& c : cases) EXPECT_EQ(PlainNumber(J(c.json)), c.want) << c.json;
}

TEST(AnswerParse, IntFromAnyReadsTextsAndTruncatesNumbers) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> want;
  } cases[] = {
      {R"(" 42 ")", 42},     {R"("-7")", -7},     {R"("+7")", 7},       {"9.9", 9},
      {"-9.9", -9},          {"5", 5},            {R"("4.0")", std::nullopt},
      {R"("")", std::nullopt}, {R"("-")", std::nullopt}, {"true", std::nullopt}, {"null", std::nullopt},
      {"[1]", std::nullopt}, {R"("99999999999999999999")", std::nullopt}, {"1e30", std::nullopt},
      {"18446744073709551615", std::nullopt}, {R"("-9223372036854775808")", INT64_MIN},
      {R"("9223372036854775808")", std::nullopt}, {"9223372036854775808", std::nullopt},
      {R"("9223372036854775807")", INT64_MAX}, {R"("-9223372036854775809")", std::nullopt},
  };
  // Texts are trimmed and may carry a sign but no decimal point, while numbers are cut toward
  // zero, so 9.9 gives 9 and -9.9 gives -9. Anything outside the signed 64-bit range is nullopt,
  // e.g. 9223372036854775808, one past INT64_MAX, while INT64_MIN and INT64_MAX themselves still
  // parse.
  for (const auto& c : cases) {
    Json v = J(c.json);
    EXPECT_EQ(IntFromAny(&v), c.want) << c.json;
    // IntFromJSON must match IntFromAny, with 0 in place of every nullopt.
    EXPECT_EQ(IntFromJSON(&v), c.want.value_or(0)) << c.json;
  }
  EXPECT_EQ(IntFromAny(nullptr), std::nullopt);
}

TEST(AnswerParse, StringifyRendersEveryKind) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"null", ""}, {"true", "1"}, {"false", "0"}, {"100", "100"}, {"12.5", "12.5"}, {"3.0", "3"},
      {R"("  text ")", "text"}, {R"({"b":1,"a":[1,"x"]})", R"({"a":[1,"x"],"b":1})"}, {"[]", "[]"},
  };
  // Booleans become 1 and 0, null becomes empty, texts are trimmed, and objects come back with
  // keys sorted, as the b-then-a object returning a-first shows.
  for (const auto& c : cases) {
    Json v = J(c.json);
    EXPECT_EQ(Stringify(&v), c.want) << c.json;
  }
  EXPECT_EQ(Stringify(nullptr), "");
}

TEST(AnswerParse, PickFieldIgnoresCaseAndTheFirstPresentNameDecides) {
  // Names are tried in order, and the first one found in any letter case decides even when its
  // value is blank.
  constexpr std::array names{"OrderNo"sv, "BetNo"sv};
  EXPECT_EQ(PickField(J(R"({"orderno":"A1"})"), names), "A1");
  // The ORDERNO match is trimmed, and BetNo is never consulted.
  EXPECT_EQ(PickField(J(R"({"ORDERNO":" A2 ","BetNo":"B"})"), names), "A2");
  EXPECT_EQ(PickField(J(R"({"OrderNo":"","BetNo":"B"})"), names), "");  // present, blank: stays blank
  EXPECT_EQ(PickField(J(R"({"betno":7})"), names), "7");
  EXPECT_EQ(PickField(J(R"({"x":1})"), names), "");
  // Two spellings of one name: the exact spelling wins.
  EXPECT_EQ(PickField(J(R"({"ORDERNO":"upper","OrderNo":"exact"})"), names), "exact");
  // A non-object yields an empty text rather than a failure.
  EXPECT_EQ(PickField(J("[1]"), names), "");
}

TEST(AnswerParse, CoalesceStringSkipsBlankAndNonTextValues) {
  constexpr std::array keys{"a"sv, "b"sv, "c"sv, "d"sv};
  // Unlike PickField, keys must match exactly, and blank texts, booleans and objects are skipped,
  // so d supplies the value.
  EXPECT_EQ(CoalesceString(J(R"({"a":"  ","b":true,"c":{"x":1},"d":" v "})"), keys), "v");
  // null is skipped too, and the number 3.0 is rendered as 3.
  EXPECT_EQ(CoalesceString(J(R"({"a":null,"b":3.0})"), keys), "3");
  EXPECT_EQ(CoalesceString(J(R"({"A":"case matters"})"), keys), "");
}

TEST(AnswerParse, ParseJSONRepairsInvalidUTF8AndRefusesAbsurdNesting) {
  // The stray \xFF and \xC0 bytes each become their own three-byte replacement sequence, and the
  // letters around them are kept.
  auto r = ParseJSON("{\"n\":\"a\xFF\xC0z\"}");
  ASSERT_TRUE(r.ok()) << r.err.message();
  EXPECT_EQ(r.value["n"], "a\xEF\xBF\xBD\xEF\xBF\xBDz");

  // One level past kMaxNesting is refused while exactly kMaxNesting is accepted, so the limit is
  // inclusive.
  std::string deep(kMaxNesting + 1, '[');
  deep += std::string(kMaxNesting + 1, ']');
  EXPECT_FALSE(ParseJSON(deep).ok());
  std::string fine(kMaxNesting, '[');
  fine += std::string(kMaxNesting, ']');
  EXPECT_TRUE(ParseJSON(fine).ok());
  // Brackets inside texts do not count.
  EXPECT_TRUE(ParseJSON("\"" + std::string(kMaxNesting + 5, '[') + "\"").ok());

  // A failed parse must carry a non-empty message for callers to show.
  auto bad = ParseJSON("<html>");
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.err.message().empty());
}

TEST(AnswerParse, TrimBodyDropsTheByteOrderMarkAfterTrimming) {
  // Whitespace is trimmed first and the leading byte order mark is removed after it; with the flag
  // false the mark stays.
  EXPECT_EQ(TrimBody(" \n\xEF\xBB\xBF[1] \t", true), "[1]");
  EXPECT_EQ(TrimBody("\xEF\xBB\xBF[1]", false), "\xEF\xBB\xBF[1]");
  EXPECT_EQ(TrimBody("  ", true), "");
}

}  // namespace
}  // namespace vo28::siterows::answerparse
