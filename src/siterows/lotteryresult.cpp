/*
 * Turns a draw-history answer into display rows, each with three numbers, their ball texts and
 * colours, the sum and its labels. ParseRowsFromJSON accepts a bare array, then an array under
 * wrapper keys or any member that looks like draws, then a depth-first search that also parses
 * JSON held in text fields and accepts objects whose values are all draws. detail::mapToRow
 * decides row by row, pickThreeInts finding the numbers and FillDerived computing the labels;
 * RowFromPersisted builds the same row from stored fields. Search results point into parsed
 * documents, which must outlive the row mapping.
 */
#include "siterows/lotteryresult.h"

#include <deque>

#include <fmt/format.h>

#include "core/format.h"

namespace vo28::siterows::lotteryresult {

namespace {

using namespace std::string_view_literals;
using answerparse::CoalesceString;
using answerparse::Find;
using answerparse::IntFromAny;
using answerparse::Json;
using answerparse::ListRules;
using answerparse::ObjectList;
using ObjectRefs = std::vector<const Json*>;

// Deepest object level below the body (level 0) that the searches look into.
constexpr int kMaxDepth = 14;

constexpr std::array kOpenCodeKeys{"OpenResult"sv, "openResult"sv, "opencode"sv, "openCode"sv,   "OpenCode"sv,
                                   "code"sv,       "Code"sv,       "open_code"sv, "open_num"sv,   "OpenNum"sv,
                                   "kjCode"sv,     "KjCode"sv,     "kjcode"sv,    "drawNumber"sv, "DrawNumber"sv,
                                   "openNum"sv,    "nums"sv,       "Nums"sv};
constexpr std::array kNumberArrayKeys{"OpenResult"sv, "openResult"sv, "opencode"sv, "openCode"sv,
                                      "OpenCode"sv,   "code"sv,       "Code"sv};
// Each triple names three separate fields for the first, second and third number; triples are
// tried in this order and the first with all three readable wins.
constexpr std::array<std::array<std::string_view, 3>, 10> kNumberTriples{{
    {"bai", "shi", "ge"},
    {"Bai", "Shi", "Ge"},
    {"hundred", "ten", "one"},
    {"firstNum", "secondNum", "thirdNum"},
    {"first", "second", "third"},
    {"n1", "n2", "n3"},
    {"num1", "num2", "num3"},
    {"a", "b", "c"},
    {"ball1", "ball2", "ball3"},
    {"Ball1", "Ball2", "Ball3"},
}};
constexpr std::array kIssueKeys{"expect"sv,      "Expect"sv,    "issue"sv,        "Issue"sv,   "qihao"sv,
                                "qishu"sv,       "term"sv,      "Term"sv,         "period"sv,  "Period"sv,
                                "IssueNo"sv,     "issueNo"sv,   "drawIssue"sv,    "preDrawIssue"sv,
                                "pre_draw_issue"sv, "hao"sv,    "Hao"sv,          "expectNo"sv, "ExpectNo"sv,
                                "qishuhao"sv,    "Installments"sv, "installments"sv};
constexpr std::array kTimeKeys{"LotteryTime"sv, "lotteryTime"sv, "dayweek"sv,    "DayWeek"sv,    "opentime"sv,
                               "openTime"sv,    "OpenTime"sv,    "drawTime"sv,   "DrawTime"sv,   "addtime"sv,
                               "AddTime"sv,     "createTime"sv,  "CreateTime"sv, "time"sv,       "Time"sv,
                               "open_date"sv,   "openDate"sv};
// These keys only fill the stored copies of a row (the DB fields), kept as the site wrote them
// beside the display texts.
constexpr std::array kStoredOpenKeys{"OpenResult"sv, "openResult"sv, "opencode"sv, "openCode"sv,
                                     "OpenCode"sv,   "code"sv,       "Code"sv,     "open_code"sv};
constexpr std::array kStoredTimeKeys{"LotteryTime"sv, "lotteryTime"sv};
constexpr std::array kStoredDayweekKeys{"dayweek"sv, "DayWeek"sv};
constexpr std::array kLookIssueKeys{"expect"sv, "Expect"sv, "issue"sv, "Issue"sv, "qihao"sv,
                                    "qishu"sv,  "term"sv,   "Term"sv,  "Installments"sv, "installments"sv};
constexpr std::array kWrapperKeys{"Data"sv,      "data"sv,        "list"sv,     "List"sv,     "rows"sv,
                                  "Rows"sv,      "result"sv,      "Result"sv,   "items"sv,    "Items"sv,
                                  "Records"sv,   "records"sv,     "history"sv,  "History"sv,  "openList"sv,
                                  "OpenList"sv,  "lotteryList"sv, "LotteryList"sv, "gameData"sv, "GameData"sv,
                                  "gamedata"sv,  "draws"sv,       "Draws"sv,    "tableData"sv, "TableData"sv,
                                  "datas"sv,     "Datas"sv,       "Value"sv,    "value"sv,    "body"sv,
                                  "Body"sv,      "detail"sv,      "Detail"sv};
constexpr std::array kJSONTextKeys{"d"sv,   "D"sv,   "Message"sv, "message"sv, "Msg"sv,
                                   "msg"sv, "str"sv, "Str"sv,     "json"sv,    "JSON"sv};

// An array of objects, where null stands for an empty object and a null list for an empty one.
constexpr ListRules kLenientList{.nullAsEmptyList = true, .nullElementsAsEmpty = true};
constexpr ListRules kStrictList{};

// Writes a 128-bit value in base ten, which the standard conversions do not cover. The magnitude
// is taken in unsigned arithmetic so the most negative value still negates; digits come out last
// first and are reversed, so -5 builds "5-" and returns "-5".
std::string decimal(__int128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string out;
  while (m != 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  if (neg) out.push_back('-');
  return {out.rbegin(), out.rend()};
}

std::optional<Numbers> intsFromSlice(const Json* v) {
  // Only the first three elements are read; further elements are ignored, and one unreadable
  // element refuses the whole array.
  if (v == nullptr || !v->is_array() || v->size() < 3) return std::nullopt;
  Numbers n{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto x = IntFromAny(&(*v)[i]);
    if (!x) return std::nullopt;
    n[i] = *x;
  }
  return n;
}

void ballStyle(const Numbers& n, Row& row) {
  for (std::size_t i = 0; i < 3; ++i) {
    row.BallText[i] = std::to_string(n[i]);
    // Numbers below 5, negatives included, get the low colour; 5 and above the high one.
    row.BallBG[i] = n[i] < 5 ? kBallLowColour : kBallHighColour;
  }
}

// Holds JSON documents read out of texts while a search may still point into them.
using Arena = std::deque<Json>;

// A wrapper key wins as soon as its value reads as a list under the lenient rules, without
// checking for draws; a null there reads as an empty list and ends the search with no rows. An
// object under a wrapper key is searched one level down, while other members need a non-empty list
// whose first object looks like a draw.
std::optional<ObjectRefs> tryMapsFromObjectDepth(const Json& obj, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  for (std::string_view key : kWrapperKeys) {
    const Json* v = Find(obj, key);
    if (v == nullptr) continue;
    if (auto list = ObjectList(*v, kLenientList)) return list;
    if (v->is_object()) {
      if (auto list = tryMapsFromObjectDepth(*v, depth + 1)) return list;
    }
  }
  for (const auto& [key, v] : obj.items()) {
    auto list = ObjectList(v, kLenientList);
    if (list && !list->empty() && detail::looksLikeDrawRow(*list->front())) return list;
  }
  return std::nullopt;
}

// An object whose values are all draws, taken in ascending byte order of the keys.
std::optional<ObjectRefs> tryMapStringToRowSlice(const Json& obj) {
  if (obj.empty()) return std::nullopt;
  ObjectRefs out;
  out.reserve(obj.size());
  // The object's members are kept sorted by key bytes already.
  for (const auto& [key, v] : obj.items()) {
    // One non-object value refuses the whole object, and only the first value by key order is
    // checked to make a row.
    if (!v.is_object()) return std::nullopt;
    out.push_back(&v);
  }
  if (!detail::mapToRow(*out.front())) return std::nullopt;
  return out;
}

std::optional<ObjectRefs> findFirstDrawableRowArray(const Json& v, int depth, Arena& arena) {
  if (v.is_null() || depth > kMaxDepth) return std::nullopt;
  if (v.is_array()) {
    // Arrays here use the strict rules, unlike the lenient first pass, and must start with an
    // object that makes a full row.
    if (!v.empty()) {
      auto list = ObjectList(v, kStrictList);
      if (list && detail::mapToRow(*list->front())) return list;
    }
    for (const Json& e : v) {
      if (auto list = findFirstDrawableRowArray(e, depth + 1, arena)) return list;
    }
    return std::nullopt;
  }
  if (!v.is_object()) return std::nullopt;
  for (std::string_view key : kJSONTextKeys) {
    const Json* t = Find(v, key);
    if (t == nullptr || !t->is_string()) continue;
    std::string_view text = TrimSpace(t->get_ref<const std::string&>());
    // Only texts that start with a brace or bracket and parse are followed; others are skipped
    // without error.
    if (text.size() < 2 || (text[0] != '{' && text[0] != '[')) continue;
    auto inner = answerparse::ParseJSON(text);
    if (!inner.ok()) continue;
    // The parsed document is kept in the deque because the returned pointers may point into it;
    // appending to a deque leaves earlier elements in place, so earlier results stay valid.
    const Json& doc = arena.emplace_back(std::move(inner.value));
    if (auto list = findFirstDrawableRowArray(doc, depth + 1, arena)) return list;
  }
  if (auto list = tryMapStringToRowSlice(v)) return list;
  for (const auto& [key, e] : v.items()) {
    if (auto list = findFirstDrawableRowArray(e, depth + 1, arena)) return list;
  }
  return std::nullopt;
}

Result<std::vector<Row>> mapsToRows(const ObjectRefs& objects) {
  std::vector<Row> rows;
  rows.reserve(objects.size());
  for (const Json* o : objects) {
    if (auto row = detail::mapToRow(*o)) rows.push_back(std::move(*row));
  }
  // Objects that yield no draw are an error naming their count, while an empty list gives an empty
  // table.
  if (!objects.empty() && rows.empty()) {
    return Error::New(fmt::format(
        "接口返回了 {} 条对象，但缺少可识别的开奖号码字段（需要 opencode / OpenResult / bai,shi,ge 等）",
        objects.size()));
  }
  return rows;
}

}  // namespace

namespace detail {

std::optional<Numbers> pickThreeInts(const Json& obj) {
  // Sources in order: the open-code text, then arrays of at least three numbers under
  // kNumberArrayKeys, then the named triples. Example: {"bai":1,"shi":2,"ge":3} with no code
  // fields gives 1, 2, 3.
  std::string code = CoalesceString(obj, kOpenCodeKeys);
  if (!code.empty()) {
    // An unreadable code text does not end the search; the array and triple forms are still tried.
    if (auto n = parseFromOpenCode(code)) return n;
  }
  for (std::string_view key : kNumberArrayKeys) {
    if (auto n = intsFromSlice(Find(obj, key))) return n;
  }
  for (const auto& keys : kNumberTriples) {
    auto a = IntFromAny(Find(obj, keys[0]));
    auto b = IntFromAny(Find(obj, keys[1]));
    auto c = IntFromAny(Find(obj, keys[2]));
    if (a && b && c) return Numbers{*a, *b, *c};
  }
  return std::nullopt;
}

std::optional<Row> mapToRow(const Json& obj) {
  auto n = pickThreeInts(obj);
  if (!n) return std::nullopt;
  Row row;
  row.Issue = CoalesceString(obj, kIssueKeys);
  if (row.Issue.empty()) row.Issue = "--";
  row.DateTime = formatDrawTime(CoalesceString(obj, kTimeKeys));
  row.DBOpenResult = CoalesceString(obj, kStoredOpenKeys);
  // Without a stored open result the numbers themselves are stored, joined as "1,2,3".
  if (row.DBOpenResult.empty()) row.DBOpenResult = fmt::format("{},{},{}", (*n)[0], (*n)[1], (*n)[2]);
  row.DBDrawTime = CoalesceString(obj, kStoredTimeKeys);
  row.DBDayweek = CoalesceString(obj, kStoredDayweekKeys);
  row.DBStatus = IntFromAny(Find(obj, "Status")).value_or(0);
  ballStyle(*n, row);
  FillDerived((*n)[0], (*n)[1], (*n)[2], row);
  return row;
}

bool looksLikeDrawRow(const Json& obj) {
  // Weaker than mapToRow: an issue key alone is enough, so a list picked this way may still yield
  // no rows and fail in mapsToRows.
  return pickThreeInts(obj).has_value() || !CoalesceString(obj, kLookIssueKeys).empty();
}

}  // namespace detail

std::optional<Numbers> parseFromOpenCode(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (s.empty()) return std::nullopt;
  std::string spaced(s);
  for (char& c : spaced) {
    // Commas, plus signs, bars and semicolons act as blanks, so "1,2,3", "1+2+3" and "1 | 2 | 3"
    // all split into three pieces.
    if (c == ',' || c == '+' || c == '|' || c == ';') c = ' ';
  }
  std::array<std::string_view, 3> pieces;
  std::size_t count = 0;
  std::string_view rest = spaced;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  // At most three pieces are taken and the rest is ignored, so "1,2,3,4" reads as 1, 2, 3.
  while (count < 3) {
    while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    std::size_t end = 0;
    while (end < rest.size() && !space(rest[end])) ++end;
    pieces[count++] = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  if (count == 3) {
    Numbers n{};
    bool ok = true;
    for (std::size_t i = 0; i < 3 && ok; ++i) {
      auto v = answerparse::ParseDecimalInt(pieces[i]);
      ok = v.has_value();
      if (ok) n[i] = *v;
    }
    if (ok) return n;
  }
  // A text of exactly three digits is read digit by digit: "507" gives 5, 0, 7.
  if (s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Numbers{s[0] - '0', s[1] - '0', s[2] - '0'};
  }
  return std::nullopt;
}

void FillDerived(std::int64_t a, std::int64_t b, std::int64_t c, Row& row) {
  // Summed wide: the site's numbers are not limited to digits and must not overflow.
  __int128 sum = static_cast<__int128>(a) + b + c;
  row.Sum = decimal(sum);
  // Worked example 3, 5, 6: sum 14 gives "大", "双", no extreme, and "大双和", since 13 and 14 add "和".
  // For 2, 1, 2 the sum 5 gives "小", "单", "极小".
  row.Dx = sum >= 14 ? "大" : "小";
  row.Ds = sum % 2 != 0 ? "单" : "双";
  row.Jz = sum <= 5 ? "极小" : sum >= 22 ? "极大" : "--";
  row.Zh = row.Dx + row.Ds;
  if (sum == 13 || sum == 14) row.Zh += "和";
  row.Bz = a == b && b == c ? "豹子" : "--";
  // The colour follows the combined label: a tie takes precedence over big, and everything else
  // takes the small colour.
  if (row.Zh.find("和") != std::string::npos) row.ZhColor = kZhTieColour;
  else if (row.Zh.starts_with("大")) row.ZhColor = kZhBigColour;
  else row.ZhColor = kZhSmallColour;
}

std::optional<Row> RowFromPersisted(std::string_view issue, std::string_view drawTime, std::string_view openResult,
                                    std::string_view dayweek) {
  // Rebuilds a row from stored fields; a stored day-of-week text, when present, is shown in place
  // of the formatted draw time.
  std::string_view open = TrimSpace(openResult);
  auto n = parseFromOpenCode(open);
  if (!n) return std::nullopt;
  Row row;
  row.Issue = std::string(TrimSpace(issue));
  if (row.Issue.empty()) row.Issue = "--";
  std::string_view week = TrimSpace(dayweek);
  row.DateTime = week.empty() ? detail::formatDrawTime(drawTime) : std::string(week);
  row.DBDrawTime = std::string(TrimSpace(drawTime));
  row.DBOpenResult = std::string(open);
  row.DBDayweek = std::string(week);
  row.DBStatus = 0;
  ballStyle(*n, row);
  FillDerived((*n)[0], (*n)[1], (*n)[2], row);
  return row;
}

Result<std::vector<Row>> ParseRowsFromJSON(std::string_view raw) {
  std::string_view body = answerparse::TrimBody(raw, true);
  if (body.empty()) return Error::New("响应为空");
  auto parsed = answerparse::ParseJSON(body);
  if (!parsed.ok()) return answerparse::JSONError(parsed.err);
  const Json& root = parsed.value;
  // A null body gives an empty table rather than an error.
  if (root.is_null()) return std::vector<Row>{};
  if (root.is_array()) {
    // When the array is not accepted as a list of objects, the kind error below follows, since an
    // array is not an object.
    if (auto list = ObjectList(root, kLenientList)) return mapsToRows(*list);
  }
  if (!root.is_object()) return answerparse::JSONError(answerparse::KindError(root, "对象"));
  if (auto list = tryMapsFromObjectDepth(root, 0)) return mapsToRows(*list);
  // The arena lives here so that rows are mapped while documents parsed from text fields still
  // exist.
  Arena arena;
  if (auto list = findFirstDrawableRowArray(root, 0, arena)) return mapsToRows(*list);
  return Error::New("未找到开奖记录数组（请确认接口返回结构）");
}

std::string Value(const std::vector<Row>& rows, int row, int col) {
  // Columns 2 to 4 are the three ball texts and 5 to 10 the sum and its labels; anything outside
  // gives an empty string.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return {};
  const Row& r = rows[static_cast<std::size_t>(row)];
  switch (col) {
    case 0: return r.Issue;
    case 1: return r.DateTime;
    case 2:
    case 3:
    case 4: return r.BallText[static_cast<std::size_t>(col - 2)];
    case 5: return r.Sum;
    case 6: return r.Dx;
    case 7: return r.Ds;
    case 8: return r.Jz;
    case 9: return r.Zh;
    case 10: return r.Bz;
    default: return {};
  }
}

}  // namespace vo28::siterows::lotteryresult
