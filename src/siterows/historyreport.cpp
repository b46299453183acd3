/*
 * Reads a history-report answer into day rows plus a total row, trying shapes in a fixed order: a
 * bare array of row objects, the betList/sum envelope, an array under wrapper keys or any member
 * of the body, then a depth-first search down to kMaxDepth. detail::mapToRow decides what counts
 * as a row throughout, and an array's first object alone decides whether the array qualifies. A
 * total object beside the array is appended only when the rows carry no total of their own.
 */
#include "siterows/historyreport.h"

#include <array>

#include "core/format.h"

namespace vo28::siterows::historyreport {

namespace {

using namespace std::string_view_literals;
using answerparse::Find;
using answerparse::Json;
using answerparse::ListRules;
using answerparse::ObjectList;
using answerparse::PickField;
using ObjectRefs = std::vector<const Json*>;

// Deepest object level below the body (level 0) that the searches look into.
constexpr int kMaxDepth = 12;

constexpr std::array kDateNames{"Date"sv,       "D_Date"sv,      "rq"sv,         "Riqi"sv, "BetDate"sv,
                                "ResultDate"sv, "LotteryDate"sv, "QishuDate"sv,  "日期"sv, "time"sv};
constexpr std::array kCountNames{"BetCount"sv, "Count"sv, "Num"sv, "Pens"sv, "笔数"sv};
constexpr std::array kBetAmtNames{"BettingAmount"sv, "BetAmount"sv, "SumBet"sv,   "TotalBet"sv,
                                  "BetMoney"sv,      "xiazhu"sv,    "下注金额"sv, "Stake"sv};
constexpr std::array kValidAmtNames{"EffectAmount"sv, "ValidAmount"sv, "Youxiao"sv, "有效金额"sv, "ValidBet"sv};
constexpr std::array kRebateNames{"ReturnAmount"sv, "Rebate"sv, "ReturnWater"sv, "tui"sv, "退水"sv, "FanShui"sv};
constexpr std::array kResultNames{"Result"sv, "Profit"sv, "WinLoss"sv,    "jieguo"sv,
                                  "结果"sv,   "Yinkui"sv, "TotalResult"sv};
constexpr std::array kTotalKeys{"Total"sv,   "total"sv,   "Sum"sv,  "sum"sv,
                                "Summary"sv, "summary"sv, "总计"sv, "TotalRow"sv};
constexpr std::array kWrapperKeys{"Data"sv,    "data"sv,    "list"sv,  "List"sv,      "rows"sv,
                                  "Rows"sv,    "Records"sv, "records"sv, "items"sv,   "Items"sv,
                                  "tableData"sv, "TableData"sv, "history"sv, "History"sv};

constexpr ListRules kStrictList{};
// A bare answer array is read the way a list of records is: null stands for an empty object.
constexpr ListRules kBodyList{.nullAsEmptyList = false, .nullElementsAsEmpty = true};

bool makesRow(const Json& obj) { return detail::mapToRow(obj).has_value(); }

// A non-empty array of objects whose first object makes a row.
std::optional<ObjectRefs> rowArray(const Json& v, ListRules rules) {
  // An empty array never qualifies, so searches keep looking past it. Under kBodyList a leading
  // null reads as an empty object, which makes no row, so such an array is refused too.
  if (!v.is_array() || v.empty()) return std::nullopt;
  auto list = ObjectList(v, rules);
  if (!list || !makesRow(*list->front())) return std::nullopt;
  return list;
}

std::string orZero(std::string s) { return s.empty() ? "0" : s; }

// The envelope's sum is read by fixed key names only, unlike day rows; each missing or empty value
// shows as "0".
Row sumMapToTotalRow(const Json& sum) {
  Row r;
  r.Date = "总计";
  r.IsTotal = true;
  r.Count = orZero(answerparse::Stringify(Find(sum, "count")));
  r.BetAmt = orZero(answerparse::Stringify(Find(sum, "BettingAmount")));
  r.ValidAmt = orZero(answerparse::Stringify(Find(sum, "EffectAmount")));
  r.Rebate = orZero(answerparse::Stringify(Find(sum, "ReturnAmount")));
  r.Result = orZero(answerparse::Stringify(Find(sum, "Result")));
  return r;
}

// The envelope form: `data` is a list of elements with day rows under `betList` and a
// total under `sum`. None when the body is not such an envelope.
std::optional<std::vector<Row>> tryParseHistoryBetListsEnvelope(const Json& body) {
  const Json* data = Find(body, "data");
  if (data == nullptr) data = Find(body, "Data");
  // Only a non-empty array under data or Data counts as an envelope; an object there leaves the
  // other shapes to be tried.
  if (data == nullptr || !data->is_array() || data->empty()) return std::nullopt;
  ObjectRefs days;
  const Json* sum = nullptr;
  for (const Json& e : *data) {
    if (!e.is_object()) continue;
    // Day rows from every element are joined in order, while only the first sum object found is
    // kept.
    if (const Json* list = Find(e, "betList"); list != nullptr && list->is_array()) {
      for (const Json& d : *list) days.push_back(&d);
    }
    if (const Json* s = Find(e, "sum"); sum == nullptr && s != nullptr && s->is_object()) sum = s;
  }
  // Without a sum the body is not taken as an envelope, even when day rows were found.
  if (sum == nullptr) return std::nullopt;
  std::vector<Row> rows;
  rows.reserve(days.size() + 1);
  for (const Json* d : days) {
    if (!d->is_object()) continue;
    if (auto row = detail::mapToRow(*d)) rows.push_back(std::move(*row));
  }
  // With no usable day the table still gets the "暂无数据" row ahead of the total.
  if (rows.empty()) {
    Row none;
    none.Date = "暂无数据";
    rows.push_back(std::move(none));
  }
  rows.push_back(sumMapToTotalRow(*sum));
  return rows;
}

std::optional<Row> extractTotalRow(const Json& body) {
  // Keys are tried in kTotalKeys order and the first object that makes a row wins; an object with
  // none of the six fields is passed over.
  for (std::string_view key : kTotalKeys) {
    const Json* v = Find(body, key);
    if (v == nullptr || !v->is_object()) continue;
    if (auto row = detail::mapToRow(*v)) {
      row->IsTotal = true;
      if (row->Date.empty()) row->Date = "总计";
      return row;
    }
  }
  return std::nullopt;
}

// Wrapper keys come first in their fixed order; then members in the object's iteration order,
// where the first array whose first element makes a row is taken with its non-object elements left
// out, and nested objects are searched one level deeper.
std::optional<ObjectRefs> tryMapsFromObject(const Json& obj, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  for (std::string_view key : kWrapperKeys) {
    const Json* v = Find(obj, key);
    if (v == nullptr) continue;
    if (auto list = rowArray(*v, kStrictList)) return list;
  }
  for (const auto& [key, v] : obj.items()) {
    if (v.is_array()) {
      if (v.empty() || !v.front().is_object() || !makesRow(v.front())) continue;
      ObjectRefs out;
      out.reserve(v.size());
      for (const Json& e : v) {
        if (e.is_object()) out.push_back(&e);
      }
      return out;
    }
    if (v.is_object()) {
      if (auto list = tryMapsFromObject(v, depth + 1)) return list;
    }
  }
  return std::nullopt;
}

std::optional<ObjectRefs> findFirstRowArray(const Json& v, int depth) {
  // Each array element and object member adds a level, so nesting deeper than kMaxDepth ends the
  // search rather than recursing without bound.
  if (v.is_null() || depth > kMaxDepth) return std::nullopt;
  if (v.is_array()) {
    if (auto list = rowArray(v, kStrictList)) return list;
    for (const Json& e : v) {
      if (auto list = findFirstRowArray(e, depth + 1)) return list;
    }
    return std::nullopt;
  }
  if (!v.is_object()) return std::nullopt;
  // An object first gets the wrapper-key search; only when that finds nothing is each member
  // searched depth first.
  if (auto list = tryMapsFromObject(v, depth)) return list;
  for (const auto& [key, e] : v.items()) {
    if (auto list = findFirstRowArray(e, depth + 1)) return list;
  }
  return std::nullopt;
}

std::vector<Row> mapsToRows(const ObjectRefs& objects, const std::optional<Row>& total) {
  std::vector<Row> rows;
  rows.reserve(objects.size() + 1);
  bool hasTotal = false;
  for (const Json* o : objects) {
    if (auto row = detail::mapToRow(*o)) {
      // A row already flagged as a total, such as one dated "小计", keeps the extracted total from
      // being appended.
      hasTotal = hasTotal || row->IsTotal;
      rows.push_back(std::move(*row));
    }
  }
  if (total && !hasTotal) rows.push_back(*total);
  return rows;
}

}  // namespace

namespace detail {

std::optional<Row> mapToRow(const Json& obj) {
  Row r;
  r.Date = PickField(obj, kDateNames);
  r.Count = PickField(obj, kCountNames);
  r.BetAmt = PickField(obj, kBetAmtNames);
  r.ValidAmt = PickField(obj, kValidAmtNames);
  r.Rebate = PickField(obj, kRebateNames);
  r.Result = PickField(obj, kResultNames);
  // An object with none of the six fields, an empty one included, gives no row.
  if (r.Date.empty() && r.Count.empty() && r.BetAmt.empty() && r.ValidAmt.empty() && r.Rebate.empty() &&
      r.Result.empty()) {
    return std::nullopt;
  }
  // Example: a Date of " Total " trims to a case-insensitive match and marks the row; any Date
  // containing "总计" or "小计" is marked as well.
  r.IsTotal = r.Date.find("总计") != std::string::npos || r.Date.find("小计") != std::string::npos ||
              EqualFoldASCII(TrimSpace(r.Date), "total");
  return r;
}

}  // namespace detail

Result<std::vector<Row>> ParseRowsFromJSON(std::string_view raw) {
  // The byte-order mark that some sites put first is dropped, as for the other answers.
  std::string_view body = answerparse::TrimBody(raw, true);
  if (body.empty()) return Error::New("响应为空");
  auto parsed = answerparse::ParseJSON(body);
  if (!parsed.ok()) return answerparse::JSONError(parsed.err);
  // The bare array is tried before the null check, and no total can sit beside it, so none is
  // appended.
  if (auto list = rowArray(parsed.value, kBodyList)) return mapsToRows(*list, std::nullopt);
  // A bare null reads as an object without members.
  const Json& root = parsed.value.is_null() ? answerparse::EmptyObject() : parsed.value;
  // A bare array that rowArray refuses also ends here with the kind error, as do numbers and
  // strings.
  if (!root.is_object()) return answerparse::JSONError(answerparse::KindError(root, "对象"));
  if (auto rows = tryParseHistoryBetListsEnvelope(root)) return std::move(*rows);
  // The total is looked up once and used only by the two array searches below.
  auto total = extractTotalRow(root);
  if (auto list = tryMapsFromObject(root, 0)) return mapsToRows(*list, total);
  if (auto list = findFirstRowArray(root, 0)) return mapsToRows(*list, total);
  return Error::New("未找到投注历史数据数组（请确认接口返回结构）");
}

std::string Value(const std::vector<Row>& rows, int row, int col) {
  // Rows outside the vector and columns outside 0 to 5 give an empty string.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return {};
  const Row& r = rows[static_cast<std::size_t>(row)];
  switch (col) {
    case 0: return r.Date;
    case 1: return r.Count;
    case 2: return r.BetAmt;
    case 3: return r.ValidAmt;
    case 4: return r.Rebate;
    case 5: return r.Result;
    default: return {};
  }
}

}  // namespace vo28::siterows::historyreport
