/*
 * Tests the issue-number helpers. normalizeIssue trims the text and drops non-digits and leading
 * zeros. issueNumber parses to a 64-bit value or returns nullopt. compareIssues and sameIssue
 * compare by number, not as text. betEnvIsSim accepts only the listed spellings of the simulated
 * environment.
 */
#include "model/issue.h"

#include <gtest/gtest.h>

namespace vo28::model {
namespace {

TEST(Issue, NormalisesAndComparesAsNumbers) {
  EXPECT_EQ(normalizeIssue(" 003494204 "), "3494204");
  EXPECT_EQ(normalizeIssue("abc"), "0");
  EXPECT_EQ(normalizeIssue("  "), "");
  EXPECT_EQ(normalizeIssue("2024-0501"), "20240501");
  EXPECT_EQ(issueNumber("0999"), 999);
  EXPECT_EQ(issueNumber(""), std::nullopt);
  // 2^63 is one past the int64 maximum and gives nullopt; the next line shows the maximum itself
  // is accepted.
  EXPECT_EQ(issueNumber("9223372036854775808"), std::nullopt);
  EXPECT_EQ(issueNumber("9223372036854775807"), 9223372036854775807LL);

  EXPECT_EQ(compareIssues("999", "1000"), -1);   // as text "999" > "1000"
  EXPECT_EQ(compareIssues("01000", "1000"), 0);
  EXPECT_EQ(compareIssues("12345678901234567890123", "9"), 1);
  EXPECT_EQ(compareIssues("", "1"), -1);
  EXPECT_EQ(compareIssues("", " "), 0);
  EXPECT_TRUE(sameIssue("003494204", "3494204"));
  // Two empty issues do not count as the same, even though compareIssues("", " ") reports them
  // equal.
  EXPECT_FALSE(sameIssue("", ""));
}

TEST(Issue, SimulatedEnvironmentIsRecognisedInEveryStoredForm) {
  for (const char* sim : {"sim", " SIM ", "Sim", "模拟", "模拟投注", " 模拟 "}) EXPECT_TRUE(betEnvIsSim(sim)) << sim;
  for (const char* real : {"real", "", "simulate", "REAL", "模拟盘"}) EXPECT_FALSE(betEnvIsSim(real)) << real;
}

}  // namespace
}  // namespace vo28::model
