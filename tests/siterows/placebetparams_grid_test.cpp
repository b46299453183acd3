/*
 * Tests the online-bet grid and odds-settings helpers. They cover the fixed code order and which
 * grid cell holds which bet code, display rows built from odds and amount lookups, column widths,
 * checks on typed amounts, and bet items built from those amounts with a status. They also cover
 * preview texts and totals, and the odds table rows. Lookups are passed as CodeText callables made
 * by from() over a map, so each case gives its odds and amounts as plain pairs.
 */
#include "siterows/placebetparams_grid.h"

#include <gtest/gtest.h>

#include <map>

#include "api/keycodes.h"

using namespace vo28;
using namespace vo28::siterows::placebetparams;

namespace {

// Gives the stored text for a known code and an empty string for any other code. Below, an empty
// odds text leaves that code's item out.
CodeText from(std::map<std::string, std::string> m) {
  // The map is moved into the lambda, so the callable owns its copy after from returns.
  return [m = std::move(m)](const std::string& code) {
    auto it = m.find(code);
    return it == m.end() ? std::string() : it->second;
  };
}

}  // namespace

TEST(OnlineBetGrid, CodeListsAndCellCodes) {
  // HZ1..HZ28 fill places 0 to 27 and the special codes follow, ending with BZ4.
  const auto& main = onlineBetCodeOrder();
  ASSERT_EQ(main.size(), 39u);
  EXPECT_EQ(main.front(), "HZ1");
  EXPECT_EQ(main[27], "HZ28");
  EXPECT_EQ(main.back(), "BZ4");
  EXPECT_EQ(main[34], "ZH7");
  EXPECT_EQ(main[35], "ZH9");  // the site's order: ZH9 before ZH8
  EXPECT_EQ(main[36], "ZH8");

  struct Case {
    Grid g;
    int row, col;
    const char* code;  // of the amount cell; "" when the cell does not react
  };
  // Grids are built from groups of three columns: name, odds and amount. Only amount cells, at
  // columns 2, 5, 8 and 11, have a code. In the sum grid codes run down a group first: HZ number =
  // group*7 + row + 1, so row 6 in column 11 (group 3) is 3*7+6+1 = 28. In the single grid row 0
  // holds the LHH codes, row 1 has no codes, rows 2 to 11 hold digits 0 to 9 per ball, and rows 12
  // to 15 hold the LM codes.
  const Case cases[] = {
      {Grid::Sum, 0, 2, "HZ1"},
      {Grid::Sum, 6, 2, "HZ7"},
      {Grid::Sum, 0, 5, "HZ8"},
      {Grid::Sum, 6, 11, "HZ28"},
      {Grid::Sum, 0, 0, ""},
      {Grid::Sum, 0, 1, ""},
      {Grid::Sum, 7, 2, ""},
      {Grid::Sum, 0, 12, ""},
      {Grid::Special, 0, 2, "DX1"},
      {Grid::Special, 0, 11, "DS4"},
      {Grid::Special, 1, 8, "ZH7"},
      {Grid::Special, 2, 8, "BZ4"},
      {Grid::Special, 2, 11, ""},
      {Grid::Single, 0, 2, "LHH_L"},
      {Grid::Single, 0, 8, "LHH_HE"},
      {Grid::Single, 1, 2, ""},
      {Grid::Single, 2, 2, "B1QH0"},
      {Grid::Single, 11, 5, "B2QH9"},
      {Grid::Single, 12, 5, "B2LM_DA"},
      {Grid::Single, 13, 8, "B3LM_X"},
      {Grid::Single, 15, 8, "B3LM_S"},
      {Grid::Single, 2, 9, ""},
      {Grid::Single, -1, 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(amountCodeAt(c.g, c.row, c.col), c.code) << static_cast<int>(c.g) << " " << c.row << "," << c.col;
  }
}

TEST(OnlineBetGrid, RowsShowNamesOddsAndAmountsAtTheirPlaces) {
  // Sum-grid names show the code number minus one, so HZ1 is 和值0. Odds are trimmed, as " 900 "
  // shows 900, and a code without an amount shows an empty cell.
  auto odds = from({{"HZ1", "800"}, {"HZ28", " 900 "}, {"DX1", "1.98"}, {"LHH_L", "1.97"}, {"B3LM_S", "1.99"}});
  auto amounts = from({{"HZ1", "10"}, {"BZ4", "3"}, {"B3LM_S", "7"}});
  auto sum = makeGridRows(Grid::Sum, odds, amounts);
  ASSERT_EQ(sum.size(), 7u);
  ASSERT_EQ(sum[0].size(), 12u);
  EXPECT_EQ(sum[0][0], "和值0");
  EXPECT_EQ(sum[0][1], "800");
  EXPECT_EQ(sum[0][2], "10");
  EXPECT_EQ(sum[6][9], "和值27");
  EXPECT_EQ(sum[6][10], "900");
  EXPECT_EQ(sum[6][11], "");

  auto specials = makeGridRows(Grid::Special, odds, amounts);
  ASSERT_EQ(specials.size(), 3u);
  EXPECT_EQ(specials[0][0], api::PlaceBetKeyCodeCN("DX1"));
  EXPECT_EQ(specials[0][1], "1.98");
  EXPECT_EQ(specials[2][6], api::PlaceBetKeyCodeCN("BZ4"));
  EXPECT_EQ(specials[2][8], "3");
  // The last group of the third special row has no code, so all three of its cells stay empty.
  for (int c = 9; c < 12; ++c) EXPECT_EQ(specials[2][static_cast<std::size_t>(c)], "");  // the blank group

  auto single = makeGridRows(Grid::Single, odds, amounts);
  ASSERT_EQ(single.size(), 16u);
  ASSERT_EQ(single[0].size(), 9u);
  EXPECT_EQ(single[0][0], "龙");
  EXPECT_EQ(single[0][1], "1.97");
  EXPECT_EQ(single[0][6], "和");
  EXPECT_EQ(single[1], (std::vector<std::string>{"第一球", "", "", "第二球", "", "", "第三球", "", ""}));
  EXPECT_EQ(single[2][0], "0");
  EXPECT_EQ(single[12][3], "大");
  EXPECT_EQ(single[15][6], "双");
  EXPECT_EQ(single[15][7], "1.99");
  EXPECT_EQ(single[15][8], "7");
}

TEST(OnlineBetGrid, ColumnWidthsDealTheSpareWidthFromTheLeft) {
  // A count or width of zero gives nullopt.
  EXPECT_FALSE(onlineBetColumnWidths(0, 500));
  EXPECT_FALSE(onlineBetColumnWidths(12, 0));
  std::vector<int> plain;
  // Name columns, at index%3 == 0, are 80 wide and the rest 72, so twelve columns add up to
  // 4*80+8*72 = 896.
  for (int i = 0; i < 12; ++i) plain.push_back(i % 3 == 0 ? 80 : 72);
  EXPECT_EQ(*onlineBetColumnWidths(12, 700), plain);  // narrower than the sum: plain widths
  EXPECT_EQ(*onlineBetColumnWidths(12, 896), plain);
  // 905 leaves 9 spare, one each for the first nine columns. 920 leaves 24, two for every column.
  auto w905 = *onlineBetColumnWidths(12, 905);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(w905[static_cast<std::size_t>(i)], plain[static_cast<std::size_t>(i)] + (i < 9 ? 1 : 0));
  auto w920 = *onlineBetColumnWidths(12, 920);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(w920[static_cast<std::size_t>(i)], plain[static_cast<std::size_t>(i)] + 2);
}

// Input is trimmed, and blanks pass as empty. Zero and negatives pass here, while letters, units
// and nan are refused.
TEST(OnlineBetGrid, AmountDialogTakesBlanksAndNumbersOnly) {
  EXPECT_EQ(checkAmountText("  "), "");
  EXPECT_EQ(checkAmountText(" 12.5 "), "12.5");
  EXPECT_EQ(checkAmountText("-5"), "-5");  // refused only on submission
  EXPECT_EQ(checkAmountText("0"), "0");
  EXPECT_FALSE(checkAmountText("abc"));
  EXPECT_FALSE(checkAmountText("12元"));
  EXPECT_FALSE(checkAmountText("nan"));
}

TEST(OnlineBetItems, AmountsAreReadAsNumbersAndSentNormalised) {
  auto odds = from({{"HZ1", " 800 "}, {"DX1", "1.98"}, {"DX2", "1.97"}, {"ZH7", "4.2"}, {"LHH_L", "1.97"}});
  struct Case {
    const char* name;
    const char* plane;
    std::map<std::string, std::string> amounts;
    OnlineBetItems::Status status;
    std::vector<std::string> sent;  // code=amount@odds
  };
  // Items come out in code order whatever the map order, and amounts are normalised: +5 becomes 5,
  // 1e3 becomes 1000, 12.30 becomes 12.3. A code without odds is dropped, but one amount that is
  // zero, negative, below a cent or not a number refuses the whole plane with BadAmount and no
  // items, even on a code without odds. Amounts in the other plane are ignored, so DX1 with 0 does
  // not block single13.
  const Case cases[] = {
      {"normalised",
       "main",
       {{"DX2", "+5"}, {"HZ1", "1e3"}, {"DX1", " 5.0"}},
       OnlineBetItems::Status::Ok,
       {"HZ1=1000@800", "DX1=5@1.98", "DX2=5@1.97"}},
      {"cents kept",
       "main",
       {{"ZH7", "0.5"}, {"DX1", "12.30"}},
       OnlineBetItems::Status::Ok,
       {"DX1=12.3@1.98", "ZH7=0.5@4.2"}},
      {"no odds left out", "main", {{"HZ2", "5"}, {"DX1", "5"}}, OnlineBetItems::Status::Ok, {"DX1=5@1.98"}},
      {"zero refused even without odds", "main", {{"HZ2", "0"}, {"DX1", "5"}}, OnlineBetItems::Status::BadAmount, {}},
      {"negative refused", "main", {{"DX1", "-1"}}, OnlineBetItems::Status::BadAmount, {}},
      {"below a cent refused", "main", {{"DX1", "0.001"}}, OnlineBetItems::Status::BadAmount, {}},
      {"letters refused", "main", {{"DX1", "x"}}, OnlineBetItems::Status::BadAmount, {}},
      {"other plane only", "single13", {{"DX1", "5"}}, OnlineBetItems::Status::NoItems, {}},
      {"single plane", "single13", {{"LHH_L", "8"}, {"DX1", "0"}}, OnlineBetItems::Status::Ok, {"LHH_L=8@1.97"}},
      {"nothing typed", "main", {}, OnlineBetItems::Status::NoItems, {}},
  };
  for (const auto& c : cases) {
    auto r = buildOnlineBetItems(c.plane, from(c.amounts), odds);
    EXPECT_EQ(r.status, c.status) << c.name;
    std::vector<std::string> got;
    for (const auto& it : r.items) got.push_back(it.KeyCode + "=" + it.Amount + "@" + it.Odds);
    EXPECT_EQ(got, c.sent) << c.name;
  }
}

TEST(OnlineBetItems, PreviewTexts) {
  std::vector<api::ConfirmBetItem> main = {{"1000", "HZ1", "800"}, {"5", "DX1", "1.98"}, {"0.5", "ZH7", "4.2"}};
  // Only DX1 and DX2 get their own amount in the summary. The total is printed with two decimals:
  // 1000+5+0.5 = 1005.50. Item lines are joined by CRLF.
  EXPECT_EQ(previewSummary(main), "大 金额: 5    小 金额: 0    合计: 1005.50");
  EXPECT_EQ(previewItemLines(main),
            "和值0(HZ1) @800 x 1000\r\n大(DX1) @1.98 x 5\r\n" + api::PlaceBetKeyCodeCN("ZH7") + "(ZH7) @4.2 x 0.5");
  std::vector<api::ConfirmBetItem> single = {{"8", "LHH_L", "1.97"}};
  EXPECT_EQ(previewSummary(single), "大 金额: 0    小 金额: 0    合计: 8.00");
  // The total is kept in cents: 1005.50 gives 100550.
  EXPECT_EQ(onlineBetTotal(main), 100550);
}

// Codes sort as text, so HZ10 comes before HZ2. SW is left out, leaving 28 HZ codes plus DX1 = 29
// rows. An empty stored name takes the standard name, and odds are trimmed.
TEST(OddsSettingsRows, SortedAsTextWithoutSW) {
  std::map<std::string, api::PlaceBetOddsRow> m;
  for (int i = 1; i <= 28; ++i) {
    auto c = "HZ" + std::to_string(i);
    m[c] = {c, "", " 9." + std::to_string(i) + " "};
  }
  m["SW"] = {"SW", "尾", "1"};
  m["DX1"] = {"DX1", "大大", "1.98"};
  auto rows = buildOddsViewRowsFromMap(m);
  ASSERT_EQ(rows.size(), 29u);
  EXPECT_EQ(rows[0], (OddsViewRow{"DX1", "大大", "1.98"}));
  EXPECT_EQ(rows[1].Code, "HZ1");
  EXPECT_EQ(rows[2].Code, "HZ10");
  EXPECT_EQ(rows[11].Code, "HZ19");
  EXPECT_EQ(rows[12].Code, "HZ2");
  EXPECT_EQ(rows[13].Code, "HZ20");
  EXPECT_EQ(rows[1].Name, "和值0");  // the standard name when none is stored
  EXPECT_EQ(rows[1].Odds, "9.1");
  EXPECT_TRUE(buildOddsViewRowsFromMap(std::nullopt).empty());
  EXPECT_TRUE(buildOddsViewRowsFromMap(std::map<std::string, api::PlaceBetOddsRow>{}).empty());

  EXPECT_FALSE(oddsSettingsColumnWidths(150));
  // At 1000 the widths are 26, 38 and 36 percent. At 300 the first column stays at 82 and the last
  // gets the rest, 300-82-114 = 104. At 200 the widths 82, 90 and 64 are kept even though they add
  // to 236.
  EXPECT_EQ(*oddsSettingsColumnWidths(300), (std::vector<int>{82, 114, 104}));
  EXPECT_EQ(*oddsSettingsColumnWidths(200), (std::vector<int>{82, 90, 64}));
  EXPECT_EQ(*oddsSettingsColumnWidths(1000), (std::vector<int>{260, 380, 360}));
}
