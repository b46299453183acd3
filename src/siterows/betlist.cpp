/*
 * Turns one bet-list answer into table rows along one path: ParseBetList trims and parses the
 * body, extractPayload finds the bet array, sum object and paging object, readTotalAndStart copies
 * the paging figures, mapToDataRow turns each bet object into a row, and sumToSummaryRow appends
 * the summary. The BetListSpec passed in supplies the names and texts that differ between lists,
 * while the names here apply to both. BetCellText reads the resulting rows back by column.
 */
#include "siterows/betlist.h"

#include <array>

#include <fmt/format.h>

#include "core/format.h"

namespace vo28::siterows::answerparse {

namespace {

using namespace std::string_view_literals;

constexpr std::array kOrderNoNames{"OrderNo"sv, "BetNo"sv, "BillNo"sv, "单号"sv, "Id"sv};
constexpr std::array kBetTimeNames{"BetTime"sv,    "CreateDateFmat"sv, "CreateDateFmt"sv, "CreateDate"sv,
                                   "CreateTime"sv, "AddTime"sv,        "下注时间"sv,      "Time"sv};
constexpr std::array kContentNames{"PlaceBetContent"sv, "BetContent"sv, "Content"sv, "Detail"sv, "下注内容"sv};
constexpr std::array kPlayTypeNames{"MidType"sv, "BigType"sv};
constexpr std::array kDisplayNames{"DisplayName"sv, "Name"sv};
constexpr std::array kOddsNames{"Odds"sv};
constexpr std::array kPanNames{"Pan"sv, "Pk"sv, "OddsType"sv, "Handicap"sv, "盘口"sv, "Disk"sv};
constexpr std::array kKeyCodeNames{"KeyCode"sv};
constexpr std::array kBetAmtNames{"BettingAmount"sv, "BetAmount"sv, "Money"sv, "下注金额"sv, "Amount"sv};

// The pointers refer into the parsed document or to EmptyObject, so a Payload is usable only while
// that document lives; extractPayload always sets all three.
struct Payload {
  const Json* bets = nullptr;    // an array
  const Json* sum = nullptr;     // an object
  const Json* paging = nullptr;  // an object
};

const Json* objectOrNull(const Json* v) { return v != nullptr && v->is_object() ? v : nullptr; }

const Json* arrayUnder(const Json& obj, std::string_view key) {
  const Json* v = Find(obj, key);
  return v != nullptr && v->is_array() ? v : nullptr;
}

// The bet list, its sum object and the object that holds the paging figures: inside the
// `data` object, else beside `betList` in the body itself.
std::optional<Payload> extractPayload(const Json& body) {
  const Json* data = Find(body, "data");
  if (data == nullptr) data = Find(body, "Data");
  // When data is missing, is not an object or holds no bet array, the top-level form is tried
  // next, where only the lowercase betList and sum keys are looked up.
  if (data != nullptr && data->is_object()) {
    const Json* bets = arrayUnder(*data, "betList");
    if (bets == nullptr) bets = arrayUnder(*data, "BetList");
    if (bets != nullptr) {
      const Json* sum = objectOrNull(Find(*data, "sum"));
      if (sum == nullptr) sum = objectOrNull(Find(*data, "Sum"));
      // A missing sum becomes the shared empty object so sumToSummaryRow can still build a summary
      // of zeros; the data object itself serves as the paging source.
      return Payload{bets, sum != nullptr ? sum : &EmptyObject(), data};
    }
  }
  if (const Json* bets = arrayUnder(body, "betList")) {
    const Json* sum = objectOrNull(Find(body, "sum"));
    return Payload{bets, sum != nullptr ? sum : &EmptyObject(), &body};
  }
  return std::nullopt;
}

void readTotalAndStart(const Payload& p, BetListResult& out) {
  // A zero from any key counts as missing and the next source is tried: totalCount, then total in
  // the paging object, then the same two in sum. Example: paging {"total":40} without totalCount
  // gives 40.
  out.TotalCount = IntFromJSON(Find(*p.paging, "totalCount"));
  if (out.TotalCount == 0) out.TotalCount = IntFromJSON(Find(*p.paging, "total"));
  out.StartIndex = IntFromJSON(Find(*p.paging, "startIndex"));
  out.PageRows = IntFromJSON(Find(*p.paging, "rows"));
  // A missing, zero or negative page size falls back to 15, the struct's own default.
  if (out.PageRows <= 0) out.PageRows = 15;
  if (out.TotalCount == 0) out.TotalCount = IntFromJSON(Find(*p.sum, "totalCount"));
  if (out.TotalCount == 0) out.TotalCount = IntFromJSON(Find(*p.sum, "total"));
}

// The content when the site gives no content text: "play type name@odds".
std::string contentFallback(const Json& bet) {
  std::string play = PickField(bet, kPlayTypeNames);
  std::string name = PickField(bet, kDisplayNames);
  std::string odds = PickField(bet, kOddsNames);
  if (!name.empty() && !odds.empty()) {
    std::string s = play.empty() ? std::string() : play + " ";
    return s + name + "@" + odds;
  }
  if (name.empty() && !odds.empty()) return odds;
  return {};
}

std::optional<BetRow> mapToDataRow(const Json& bet, const BetListSpec& shape) {
  BetRow r;
  r.OrderNo = PickField(bet, kOrderNoNames);
  r.BetTime = PickField(bet, kBetTimeNames);
  r.Issue = PickField(bet, shape.issueNames);
  r.ContentOdds = PickField(bet, kContentNames);
  if (TrimSpace(r.ContentOdds).empty()) r.ContentOdds = contentFallback(bet);
  r.Pan = PickField(bet, kPanNames);
  r.BetAmt = PickField(bet, kBetAmtNames);
  r.RebatePct = PickField(bet, shape.rebateNames);
  r.Result = PickField(bet, shape.resultNames);
  // A bet whose eight fields are all empty is dropped; the key code is read only for a kept row,
  // so a key code alone never makes a row.
  for (const std::string* s : {&r.OrderNo, &r.BetTime, &r.Issue, &r.ContentOdds, &r.Pan, &r.BetAmt, &r.RebatePct,
                               &r.Result}) {
    if (!s->empty()) {
      r.KeyCode = PickField(bet, kKeyCodeNames);
      return r;
    }
  }
  return std::nullopt;
}

std::string orZero(std::string s) { return s.empty() ? "0" : s; }

BetRow sumToSummaryRow(const Json& sum, const BetListSpec& shape) {
  // As with the totals, zero means missing: sumBetCount, then totalCount, then count; with none
  // the label shows 0.
  std::int64_t count = IntFromJSON(Find(sum, "sumBetCount"));
  if (count == 0) count = IntFromJSON(Find(sum, "totalCount"));
  if (count == 0) count = IntFromJSON(Find(sum, "count"));
  BetRow r;
  r.IsSummary = true;
  // The label fills the handicap column; with "总计：{} 笔" and a count of 3 it reads "总计：3 笔".
  r.Pan = fmt::format(fmt::runtime(shape.summaryLabel), count);
  r.BetAmt = orZero(PickField(sum, shape.summaryAmountNames));
  if (!shape.summaryRebateNames.empty()) r.RebatePct = orZero(PickField(sum, shape.summaryRebateNames));
  std::string result = PickField(sum, shape.summaryResultNames);
  // The exact keys are tried in order only while the result is still blank, each through Stringify
  // of the raw value.
  for (std::string_view key : shape.summaryResultExactKeys) {
    if (!result.empty()) break;
    result = Stringify(Find(sum, key));
  }
  r.Result = orZero(std::move(result));
  return r;
}

}  // namespace

Result<BetListResult> ParseBetList(std::string_view raw, const BetListSpec& shape) {
  std::string_view body = TrimBody(raw, true);
  if (body.empty()) return Error::New("响应为空");
  auto parsed = ParseJSON(body);
  if (!parsed.ok()) return JSONError(parsed.err);
  // A bare null reads as an object without members.
  const Json& root = parsed.value.is_null() ? EmptyObject() : parsed.value;
  // A null body passes this check as an empty object, then fails in extractPayload and returns the
  // spec's unrecognised text.
  if (!root.is_object()) return JSONError(KindError(root, "对象"));

  auto payload = extractPayload(root);
  if (!payload) return Error::New(std::string(shape.unrecognisedText));

  BetListResult out;
  readTotalAndStart(*payload, out);
  out.Rows.reserve(payload->bets->size() + 1);
  for (const Json& bet : *payload->bets) {
    if (!bet.is_object()) continue;
    if (auto row = mapToDataRow(bet, shape)) out.Rows.push_back(std::move(*row));
  }
  // With no usable bet the no-data text goes into the order-number column, so the table still has
  // a first row ahead of the summary.
  if (out.Rows.empty()) {
    BetRow none;
    none.OrderNo = std::string(shape.noDataText);
    none.IsNoData = true;
    out.Rows.push_back(std::move(none));
  }
  out.Rows.push_back(sumToSummaryRow(*payload->sum, shape));
  return out;
}

std::string BetCellText(const std::vector<BetRow>& rows, int row, int col) {
  // Negative or past-the-end rows and columns outside 0 to 7 give an empty string rather than
  // failing.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return {};
  const BetRow& r = rows[static_cast<std::size_t>(row)];
  switch (col) {
    case 0: return r.OrderNo;
    case 1: return r.BetTime;
    case 2: return r.Issue;
    case 3: return r.ContentOdds;
    case 4: return r.Pan;
    case 5: return r.BetAmt;
    case 6: return r.RebatePct;
    case 7: return r.Result;
    default: return {};
  }
}

}  // namespace vo28::siterows::answerparse
