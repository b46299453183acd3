/*
 * Checks buildFollowPairRows, which groups source follow orders by the local key code they map to
 * and places our own local orders for the same codes beside them, one display row per code. It
 * also checks the joining and formatting helpers those rows use. detail() builds a source row for
 * issue 500 whose mode follows mode_raw, and local() builds a matching local order.
 */
#include <gtest/gtest.h>

#include "follow/pair_rows.h"

namespace vo28::follow {
namespace {

// BetAmount is parsed from amount and dereferenced, so only valid money text may be passed here.
FollowDetailRow detail(std::int64_t uid, const char* name, const char* mode_raw, const char* type, const char* sub,
                       const char* amount) {
  FollowDetailRow d;
  d.Source = "tg";
  d.Issue = "500";
  d.UserID = uid;
  d.DisplayName = name;
  d.UserName = std::string("u") + name;
  d.ModeRaw = mode_raw;
  d.Mode = std::string(mode_raw) == "reverse" ? "反投" : "跟投";
  d.Ratio = "100%";
  d.PlayTypeRaw = type;
  d.PlaySubtype = sub;
  d.Play = std::string(type) + " " + sub;
  d.Content = "path";
  d.Amount = amount;
  d.BetAmount = *ParseCents(amount);
  return d;
}

// Every local row uses issue "500", the same issue detail() uses, so the two can pair.
FollowLocalRow local(const char* account, const char* code, const char* amount) {
  return {1, account, "", code, amount, "1.9", "", "500"};
}

// 两面/大 maps to DX1 and pairs with the local "dx1" order despite the letter case. Reversing 大 pairs
// with DX2 (小), and the source amount 30 and local amount 15 are shown separately.
TEST(FollowPairRows, FollowedAndReversedOrdersBesideOurs) {
  auto rows = buildFollowPairRows("tg", {detail(11, "张三", "follow", "两面", "大", "30")}, {local("acc1", "dx1", "30")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (FollowPairRow{"500", "TG投注", "张三", "u张三", "11", "跟投", "100%", "两面", "大", "30", "acc1",
                                    "大(DX1)", "30"}));

  rows = buildFollowPairRows("tg", {detail(11, "张三", "reverse", "两面", "大", "30")}, {local("acc1", "DX2", "15")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].LocalContent, "小(DX2)");
  EXPECT_EQ(rows[0].Mode, "反投");
  EXPECT_EQ(rows[0].SourceAmount, "30");
  EXPECT_EQ(rows[0].LocalAmount, "15");
}

// Three reversed digits of ball 1 at 10 each spread over all ten digits, and every row shows the
// mean of 30/3 = 10. Rows with no local order have a blank account and a local amount of 0.
// Reversing 大单 (20) and 小单 (40) likewise covers all four combinations, each showing the mean of
// 30, and only ZH8 meets a local order.
TEST(FollowPairRows, ReversedDigitsAndCombinationsSpreadTheirMean) {
  std::vector<FollowDetailRow> ds;
  for (const char* d : {"1/1", "1/2", "1/3"}) {
    auto r = detail(11, "A", "reverse", "第一球", d, "10");
    r.GameType = "时时彩";
    ds.push_back(r);
  }
  auto rows = buildFollowPairRows("tg", ds, {});
  ASSERT_EQ(rows.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(rows[i].LocalContent, "第一球·数字" + std::to_string(i) + "(B1QH" + std::to_string(i) + ")");
    EXPECT_EQ(rows[i].SourceAmount, "10");
    EXPECT_EQ(rows[i].LocalAmount, "0");
    EXPECT_EQ(rows[i].Account, "");
  }

  rows = buildFollowPairRows("mv", {detail(5, "B", "reverse", "组合", "大单", "20"), detail(5, "B", "reverse", "组合", "小单", "40")},
                             {local("acc", "ZH8", "30")});
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> codes;
  for (const auto& r : rows) {
    codes.push_back(r.LocalContent);
    EXPECT_EQ(r.SourceAmount, "30");
    EXPECT_EQ(r.Play, "组合");
    EXPECT_EQ(r.SourceContent, "大单、小单");
  }
  // Byte order within the family: ZH10 first.
  EXPECT_EQ(codes, (std::vector<std::string>{"小双(ZH10)", "大单(ZH7)", "大双(ZH8)", "小单(ZH9)"}));
  EXPECT_EQ(rows[2].Account, "acc");
  EXPECT_EQ(rows[2].LocalAmount, "30");
}

// A local order with no source gets "-" names and a source amount of 0, and comes first here. The
// zero-amount 小 order produces no row. The sum order has no code, so it gets the unmapped label,
// its amount "8.50" is shortened to "8.5", and its full play text is kept.
TEST(FollowPairRows, UnmappedOrdersAndOurOwnExtras) {
  auto sum = detail(11, "A", "follow", "和值", "13", "8.50");
  auto rows = buildFollowPairRows("tg", {sum, detail(11, "A", "follow", "两面", "小", "0")}, {local("acc", "SB1", "5")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].LocalContent, "红波(SB1)");
  EXPECT_EQ(rows[0].DisplayName, "-");
  EXPECT_EQ(rows[0].UserName, "-");
  EXPECT_EQ(rows[0].SourceAmount, "0");
  EXPECT_EQ(rows[0].Issue, "500");
  EXPECT_EQ(rows[1].LocalContent, "未跟投（和值/无对应玩法）");
  EXPECT_EQ(rows[1].SourceAmount, "8.5");
  EXPECT_EQ(rows[1].LocalAmount, "0");
  EXPECT_EQ(rows[1].Play, "和值 13");
}

// Five users on the same code merge into one row: three names are shown with a count of 5, and the
// amounts 1 each add up to 5.
TEST(FollowPairRows, ManyUsersOnOneCode) {
  std::vector<FollowDetailRow> ds;
  for (const char* n : {"a", "b", "c", "d", "e"}) ds.push_back(detail(1, n, "follow", "两面", "单", "1"));
  auto rows = buildFollowPairRows("tg", ds, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].DisplayName, "a、b、c 等5项");
  EXPECT_EQ(rows[0].UserID, "1");
  EXPECT_EQ(rows[0].SourceAmount, "5");
}

// joinLimited trims entries and drops empty and repeated ones; a limit of 0 means no limit, and
// above the limit the total count is appended. Amounts drop trailing zeros. Raw amount text that
// is not a number is only trimmed. Unknown codes are labelled as they stand.
TEST(FollowPairRows, Formatters) {
  EXPECT_EQ(joinLimited({" x ", "", "y", "x", "z"}, "/", 0), "x/y/z");
  EXPECT_EQ(joinLimited({"x", "y", "z"}, "/", 3), "x/y/z");
  EXPECT_EQ(joinLimited({"x", "y", "z"}, "/", 2), "x/y 等3项");
  EXPECT_EQ(joinLimited({" ", ""}, "/", 2), "");
  EXPECT_EQ(formatFollowAmount(*ParseCents("12.50")), "12.5");
  EXPECT_EQ(formatFollowAmount(1000), "10");
  EXPECT_EQ(formatFollowAmount(0), "0");
  EXPECT_EQ(formatFollowAmountRaw(" 7.10 "), "7.1");
  EXPECT_EQ(formatFollowAmountRaw(" n/a "), "n/a");
  EXPECT_EQ(localContentLabel(" b3qh0 "), "第三球·数字0(B3QH0)");
  EXPECT_EQ(localContentLabel(""), "");
  EXPECT_EQ(localContentLabel("XYZ9"), "XYZ9");

  // With no subtype, plays "第一球7" and "第一球8" share the ball prefix, so the summary is the prefix
  // plus "7、8". In the next case the Play texts are joined and only the non-empty Content is kept.
  FollowDetailRow a = detail(1, "a", "follow", "第一球7", "", "1");
  FollowDetailRow b = detail(1, "a", "follow", "第一球8", "", "1");
  EXPECT_EQ(followPlaySummary({&a, &b}), (std::pair<std::string, std::string>{"第一球", "7、8"}));
  FollowDetailRow c = detail(1, "a", "follow", "组合", "1/2/3", "1");
  c.Play = "p";
  c.Content = "";
  FollowDetailRow d = detail(1, "a", "follow", "两面", "大", "1");
  d.Play = "q";
  d.Content = "k";
  EXPECT_EQ(followPlaySummary({&c, &d}), (std::pair<std::string, std::string>{"p、q", "k"}));
  EXPECT_EQ(followPlaySummary({}), (std::pair<std::string, std::string>{"", ""}));
}

}  // namespace
}  // namespace vo28::follow
