#pragma once
// The Qt-free side of the online-bet page and the odds settings page: what each grid cell of
// the odds grids shows and which key code an amount cell stands for, the column widths of the
// grids, the items of a manual bet read from the typed amounts, the texts of its preview, and
// the rows of the odds settings tables. Pure functions, safe from any thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/placebet.h"
#include "core/money.h"

namespace vo28::siterows::placebetparams {

// Cell texts of a grid, row by row.
using Rows = std::vector<std::vector<std::string>>;

// The trimmed odds or amount of a key code; empty when there is none.
using CodeText = std::function<std::string(const std::string& code)>;

// The three odds grids of the online-bet page: sums (7 rows of four groups), the two-sided,
// extreme, combination and triple bets (3 rows of four groups), and the single balls (16 rows
// of three groups). A group is three columns: name, odds, amount.
enum class Grid { Sum, Special, Single };

inline constexpr int kGroupColumns = 3;
inline constexpr int kSumRows = 7, kSpecialRows = 3, kSingleRows = 16;
int gridColumns(Grid g);  // 12, 12, 9
int gridRows(Grid g);

// The 39 main-plane codes in the order of a manual bet: HZ1..HZ28, DX1, DX2, DS3, DS4, JDX5,
// JDX6, ZH7, ZH9, ZH8, ZH10, BZ4 (no colour codes).
const std::vector<std::string>& onlineBetCodeOrder();

// The key code shown in a group of a row; empty for the blank group of the special grid and
// the labels row of the single-ball grid.
std::string codeAt(Grid g, int row, int group);
// The key code an amount cell stands for (column index modulo 3 is 2); empty for any other
// cell, for a blank group and for the labels row.
std::string amountCodeAt(Grid g, int row, int col);

// The grid's rows: name, odds and amount of each code at its place.
Rows makeGridRows(Grid g, const CodeText& odds, const CodeText& amount);

// Column widths of an odds grid with `columns` columns and a client width: 80 for the first
// column of a group, 72 for the others, and the spare width dealt one pixel at a time from
// column 0 on. Nothing when there are no columns or no width.
std::optional<std::vector<int>> onlineBetColumnWidths(int columns, int clientWidth);

// The amount dialog's check: a blank text (clears the amount) or a number (zero and negative
// numbers pass here). The trimmed text, or nothing when it is not a number.
std::optional<std::string> checkAmountText(std::string_view text);

// The items of a manual bet on one plane ("single13" or anything else for the main plane).
struct OnlineBetItems {
  enum class Status { Ok, BadAmount, NoItems };
  Status status = Status::Ok;
  std::vector<api::ConfirmBetItem> items;
};
// Walks the plane's code list: a code with a typed amount must read as a number above 0 to the
// cent (else the whole bet is refused, even for a code without odds); a code without odds is
// left out; every other code gives one item whose amount is the normalised decimal text of the
// number read (never the typed text: "1e3" goes out as 1000) and whose odds are the trimmed
// odds shown.
OnlineBetItems buildOnlineBetItems(std::string_view plane, const CodeText& amount, const CodeText& odds);

// The sum of the item amounts that read as numbers, in cents.
Cents onlineBetTotal(const std::vector<api::ConfirmBetItem>& items);
// "大 金额: %s    小 金额: %s    合计: %.2f" (the DX1 and DX2 amounts, "0" when absent).
std::string previewSummary(const std::vector<api::ConfirmBetItem>& items);
// One line per item, "%s(%s) @%s x %s" (Chinese name, code, odds, amount), joined with CR LF.
std::string previewItemLines(const std::vector<api::ConfirmBetItem>& items);

// ---- odds settings page ----

struct OddsViewRow {
  std::string Code, Name, Odds;
  bool operator==(const OddsViewRow&) const = default;
};
// The rows of a plane's stored odds: every code but "SW", sorted as text (HZ10 before HZ2);
// the stored name, else the standard name; the trimmed odds.
std::vector<OddsViewRow> buildOddsViewRowsFromMap(const std::optional<std::map<std::string, api::PlaceBetOddsRow>>& m);
// The three column widths of an odds settings table; nothing below 200 pixels.
std::optional<std::vector<int>> oddsSettingsColumnWidths(int clientWidth);

}  // namespace vo28::siterows::placebetparams
