/*
 * Tests of money held as integer Cents. ParseCents reads plain and exponent decimal text and
 * rounds it to the cent, and FormatCents and FormatCentsTrim print Cents values. CentsFromDouble
 * rounds doubles to the cent, and ScaleCentsFloor scales an amount down to the cent.
 */
#include "core/money.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vo28 {
namespace {

TEST(Money, ParseCentsReadsDecimalTexts) {
  struct Case {
    const char* text;
    std::optional<Cents> want;
  } cases[] = {
      {"12", 1200},        {" 5.0 ", 500},      {"+5", 500},         {"-0.5", -50},
      {"1e3", 100000},     {"1.5E-1", 15},      {".25", 25},         {"7.", 700},
      {"12.345", 1235},    {"12.344", 1234},    {"-12.345", -1235},  {"100.0005", 10000},
      {"0.001", 0},        {"000012.30", 1230}, {"", std::nullopt},  {" ", std::nullopt},
      {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"1e", std::nullopt}, {"--5", std::nullopt},
      {"+-5", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"5abc", std::nullopt},
      {"1e30", std::nullopt}, {"99999999999999999999", std::nullopt}, {"1e-30", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCents(c.text), c.want) << c.text;
}

TEST(Money, FormatsAndRoundsExactly) {
  EXPECT_EQ(FormatCents(0), "0.00");
  EXPECT_EQ(FormatCents(-5), "-0.05");
  EXPECT_EQ(FormatCents(123456), "1234.56");
  EXPECT_EQ(FormatCents(std::numeric_limits<Cents>::min()).substr(0, 2), "-9");
  EXPECT_EQ(FormatCentsTrim(1230), "12.3");
  EXPECT_EQ(FormatCentsTrim(500), "5");
  EXPECT_EQ(FormatCentsTrim(0), "0");
  EXPECT_EQ(FormatCentsTrim(-1), "-0.01");
  // Binary noise of a ladder step (100 * 1.1 = 110.00000000000001) is gone in cents.
  EXPECT_EQ(CentsFromDouble(100 * 1.1), 11000);
  // The nearest doubles to 0.285 and -2.675 lie just inside the half-cent, yet they round outward
  // to 29 and -268, so rounding follows the short decimal value rather than the binary one.
  EXPECT_EQ(CentsFromDouble(0.285), 29);
  EXPECT_EQ(CentsFromDouble(-2.675), -268);
  EXPECT_EQ(CentsFromDouble(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(CentsFromDouble(1e300), std::nullopt);
}

TEST(Money, ScalingFloorsToTheCent) {
  // Three items of 10 scaled to a limit of 20: 6.66 each, 19.98 in all.
  Cents each = ScaleCentsFloor(1000, 2000, 3000);
  // 1000 * 2000 / 3000 is 666.67, floored to 666, so the three shares sum to 1998 and stay within
  // the 2000 limit.
  EXPECT_EQ(each, 666);
  EXPECT_EQ(each * 3, 1998);
  // Floor rounds toward minus infinity: -1000 / 3 is -333.3, which gives -334, not -333.
  EXPECT_EQ(ScaleCentsFloor(-1000, 1, 3), -334);
  // A value near the top of the range, scaled by 2 over 2, comes back unchanged.
  EXPECT_EQ(ScaleCentsFloor(std::numeric_limits<Cents>::max() / 2, 2, 2),
            std::numeric_limits<Cents>::max() / 2);
}

}  // namespace
}  // namespace vo28
