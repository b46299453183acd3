#include "siterows/placebetparams_grid.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "api/keycodes.h"
#include "core/format.h"

namespace vo28::siterows::placebetparams {

namespace {

// The special grid in reading order; the last group of the third row is blank.
constexpr std::array<const char*, 12> kSpecialCodes = {"DX1", "DX2", "DS3", "DS4",  "JDX5", "JDX6",
                                                       "ZH7", "ZH9", "ZH8", "ZH10", "BZ4",  ""};
constexpr std::array<const char*, 14> kSingleLabels = {"0", "1", "2", "3",  "4",  "5",  "6",
                                                       "7", "8", "9", "大", "小", "单", "双"};
constexpr std::array<const char*, 4> kSingleSideSuffix = {"DA", "X", "D", "S"};
constexpr std::array<const char*, 3> kDragonCodes = {"LHH_L", "LHH_H", "LHH_HE"};
constexpr std::array<const char*, 3> kDragonLabels = {"龙", "虎", "和"};
constexpr std::array<const char*, 3> kBallLabels = {"第一球", "第二球", "第三球"};

int groupsOf(Grid g) { return g == Grid::Single ? 3 : 4; }

// The label of the first cell of a group in the single-ball grid.
std::string singleLabel(int row, int group) {
  if (row == 0) return kDragonLabels[static_cast<std::size_t>(group)];
  if (row == 1) return kBallLabels[static_cast<std::size_t>(group)];
  return kSingleLabels[static_cast<std::size_t>(row - 2)];
}

}  // namespace

int gridColumns(Grid g) { return groupsOf(g) * kGroupColumns; }

int gridRows(Grid g) {
  switch (g) {
    case Grid::Sum: return kSumRows;
    case Grid::Special: return kSpecialRows;
    case Grid::Single: return kSingleRows;
  }
  return 0;
}

const std::vector<std::string>& onlineBetCodeOrder() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> c;
    for (int i = 1; i <= 28; ++i) c.push_back(fmt::format("HZ{}", i));
    for (const char* s : kSpecialCodes) {
      if (*s) c.emplace_back(s);
    }
    return c;
  }();
  return codes;
}

std::string codeAt(Grid g, int row, int group) {
  if (row < 0 || row >= gridRows(g) || group < 0 || group >= groupsOf(g)) return {};
  switch (g) {
    case Grid::Sum: return fmt::format("HZ{}", row + 7 * group + 1);
    case Grid::Special: return kSpecialCodes[static_cast<std::size_t>(row * 4 + group)];
    case Grid::Single:
      if (row == 0) return kDragonCodes[static_cast<std::size_t>(group)];
      if (row == 1) return {};
      if (row < 12) return fmt::format("B{}QH{}", group + 1, row - 2);
      return fmt::format("B{}LM_{}", group + 1, kSingleSideSuffix[static_cast<std::size_t>(row - 12)]);
  }
  return {};
}

std::string amountCodeAt(Grid g, int row, int col) {
  if (col < 0 || col % kGroupColumns != 2) return {};
  return codeAt(g, row, col / kGroupColumns);
}

Rows makeGridRows(Grid g, const CodeText& odds, const CodeText& amount) {
  Rows rows;
  const int groups = groupsOf(g);
  for (int r = 0; r < gridRows(g); ++r) {
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(groups * kGroupColumns));
    for (int gr = 0; gr < groups; ++gr) {
      const std::string code = codeAt(g, r, gr);
      std::string name;
      if (g == Grid::Single) {
        name = singleLabel(r, gr);
      } else if (!code.empty()) {
        name = api::PlaceBetKeyCodeCN(code);
      }
      cells.push_back(std::move(name));
      cells.push_back(code.empty() ? std::string() : std::string(TrimSpace(odds(code))));
      cells.push_back(code.empty() ? std::string() : std::string(TrimSpace(amount(code))));
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::optional<std::vector<int>> onlineBetColumnWidths(int columns, int clientWidth) {
  if (columns <= 0 || clientWidth < 1) return std::nullopt;
  std::vector<int> w(static_cast<std::size_t>(columns));
  int sum = 0;
  for (int i = 0; i < columns; ++i) {
    w[static_cast<std::size_t>(i)] = i % kGroupColumns == 0 ? 80 : 72;
    sum += w[static_cast<std::size_t>(i)];
  }
  int spare = clientWidth - sum;
  // Whole rounds first, then the rest from column 0 on: the same as one pixel at a time.
  if (spare > 0) {
    const int each = spare / columns, rest = spare % columns;
    for (int i = 0; i < columns; ++i) w[static_cast<std::size_t>(i)] += each + (i < rest ? 1 : 0);
  }
  return w;
}

std::optional<std::string> checkAmountText(std::string_view text) {
  auto t = TrimSpace(text);
  if (t.empty()) return std::string();
  if (!ParseCents(t)) return std::nullopt;
  return std::string(t);
}

OnlineBetItems buildOnlineBetItems(std::string_view plane, const CodeText& amount, const CodeText& odds) {
  OnlineBetItems out;
  const auto& codes = TrimSpace(plane) == "single13" ? api::single13CodeOrder() : onlineBetCodeOrder();
  for (const auto& code : codes) {
    const std::string a(TrimSpace(amount(code)));
    if (a.empty()) continue;
    auto cents = ParseCents(a);
    if (!cents || *cents <= 0) {
      out.status = OnlineBetItems::Status::BadAmount;
      out.items.clear();
      return out;
    }
    const std::string o(TrimSpace(odds(code)));
    if (o.empty()) continue;
    out.items.push_back(api::ConfirmBetItem{FormatCentsTrim(*cents), code, o});
  }
  if (out.items.empty()) out.status = OnlineBetItems::Status::NoItems;
  return out;
}

Cents onlineBetTotal(const std::vector<api::ConfirmBetItem>& items) {
  Cents sum = 0;
  for (const auto& it : items) {
    if (auto c = ParseCents(it.Amount)) sum += *c;
  }
  return sum;
}

std::string previewSummary(const std::vector<api::ConfirmBetItem>& items) {
  auto amountOf = [&](std::string_view code) -> std::string {
    for (const auto& it : items) {
      if (EqualFoldASCII(TrimSpace(it.KeyCode), code)) return std::string(TrimSpace(it.Amount));
    }
    return "0";
  };
  return fmt::format("大 金额: {}    小 金额: {}    合计: {}", amountOf("DX1"), amountOf("DX2"),
                     FormatCents(onlineBetTotal(items)));
}

std::string previewItemLines(const std::vector<api::ConfirmBetItem>& items) {
  std::string out;
  for (const auto& it : items) {
    if (!out.empty()) out += "\r\n";
    out += fmt::format("{}({}) @{} x {}", api::PlaceBetKeyCodeCN(it.KeyCode), it.KeyCode, TrimSpace(it.Odds),
                       TrimSpace(it.Amount));
  }
  return out;
}

std::vector<OddsViewRow> buildOddsViewRowsFromMap(const std::optional<std::map<std::string, api::PlaceBetOddsRow>>& m) {
  std::vector<OddsViewRow> rows;
  if (!m || m->empty()) return rows;
  std::vector<std::string> codes;
  for (const auto& [code, row] : *m) {
    if (EqualFoldASCII(TrimSpace(code), "SW")) continue;
    codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  for (const auto& code : codes) {
    const auto& r = m->at(code);
    std::string name(TrimSpace(r.NameCN));
    if (name.empty()) name = api::PlaceBetKeyCodeCN(code);
    rows.push_back(OddsViewRow{code, std::move(name), std::string(TrimSpace(r.Odds))});
  }
  return rows;
}

std::optional<std::vector<int>> oddsSettingsColumnWidths(int w) {
  if (w < 200) return std::nullopt;
  const int code = std::max(w * 26 / 100, 82);
  const int name = std::max(w * 38 / 100, 90);
  const int odds = std::max(w - code - name, 64);
  return std::vector<int>{code, name, odds};
}

}  // namespace vo28::siterows::placebetparams
