// Pure parts of the place-bet operations: addresses, forms and the readers of the answers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "api/site_request.h"
#include "api/json_values.h"
#include "api/keycodes.h"
#include "api/placebet.h"
#include "api/site_url.h"
#include "core/format.h"

namespace vo28::api {

std::string PlaceBetIndexPageURL(std::string_view base, std::string_view lotteryType, std::string_view pan) {
  std::string addr = trimBase(base) + "/PlaceBet/Index";
  if (!urlParses(addr)) return addr;
  return addr + "?" +
         EncodeForm({{"lotteryType", std::string(TrimSpace(lotteryType))},
                     {"page", "zsp"},
                     {"pk", ToUpperASCII(TrimSpace(pan))}});
}

std::string ParsePlaceBetGameType(std::string_view html) {
  if (html.empty()) return {};
  std::string value;
  if (!RE2::PartialMatch(re2::StringPiece(html.data(), html.size()), Patterns().hk6GameType, &value)) return {};
  return ToUpperASCII(TrimSpace(value));
}

PlaceBetLoadDataRequest DefaultPlaceBetLoadDataRequest(std::string_view lotteryType, std::string_view pan,
                                                       std::string_view install) {
  PlaceBetLoadDataRequest r;
  r.LotteryType = std::string(TrimSpace(lotteryType));
  if (r.LotteryType.empty()) r.LotteryType = kDefaultLotteryType;
  r.IType = "-1";
  r.MidCode = kMainPlaneMidCode;
  r.OddsType = ToUpperASCII(TrimSpace(pan));
  if (r.OddsType.empty()) r.OddsType = "A";
  r.Install = std::string(TrimSpace(install));
  return r;
}

namespace {

std::string lotteryTypeOrDefault(std::string_view lt) {
  auto t = TrimSpace(lt);
  return t.empty() ? std::string(kDefaultLotteryType) : std::string(t);
}

}  // namespace

std::string placeBetLoadDataForm(const PlaceBetLoadDataRequest& req) {
  std::multimap<std::string, std::string> f;
  f.emplace("lotteryType", lotteryTypeOrDefault(req.LotteryType));
  f.emplace("itype", std::string(TrimSpace(req.IType)));
  if (auto m = TrimSpace(req.MidCode); !m.empty()) f.emplace("midCode", std::string(m));
  if (auto s = TrimSpace(req.SettingCode); !s.empty()) f.emplace("settingCode", std::string(s));
  f.emplace("oddstype", ToUpperASCII(TrimSpace(req.OddsType)));
  f.emplace("install", std::string(TrimSpace(req.Install)));
  return EncodeForm(f);
}

std::string placeBetConfirmBetForm(const ConfirmBetRequest& req) {
  std::multimap<std::string, std::string> f;
  for (std::size_t i = 0; i < req.BetData.size(); ++i) {
    const auto& it = req.BetData[i];
    f.emplace(fmt::format("betdata[{}][Amount]", i), std::string(TrimSpace(it.Amount)));
    f.emplace(fmt::format("betdata[{}][KeyCode]", i), std::string(TrimSpace(it.KeyCode)));
    f.emplace(fmt::format("betdata[{}][Odds]", i), std::string(TrimSpace(it.Odds)));
  }
  f.emplace("lotteryType", lotteryTypeOrDefault(req.LotteryType));
  f.emplace("betNum", std::string(TrimSpace(req.BetNum)));
  f.emplace("prompt", req.Prompt ? "true" : "false");
  f.emplace("gt", std::string(TrimSpace(req.GT)));
  return EncodeForm(f);
}

std::string ConfirmBetRequestJSON(const ConfirmBetRequest& req) {
  OrderedJson items = OrderedJson::array();
  for (const auto& it : req.BetData) {
    items.push_back(OrderedJson{{"Amount", it.Amount}, {"KeyCode", it.KeyCode}, {"Odds", it.Odds}});
  }
  OrderedJson j{{"LotteryType", req.LotteryType},
                {"BetNum", req.BetNum},
                {"Prompt", req.Prompt},
                {"GT", req.GT},
                {"BetData", std::move(items)}};
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool looksLikePlaceBetKeyCode(std::string_view key) {
  if (key.empty()) return false;
  static const std::unordered_set<std::string> kNotCodes = {"msg",   "data",    "rows",    "other",   "state",
                                                            "total", "message", "succeed", "success", "startindex"};
  if (kNotCodes.count(ToLowerASCII(TrimSpace(key)))) return false;
  if (key.substr(0, 2) == "HZ") {
    auto rest = key.substr(2);
    int n = 0;
    auto res = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (rest.empty() || res.ec != std::errc() || res.ptr != rest.data() + rest.size()) return false;
    return n >= 1 && n <= 28;
  }
  return std::any_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

namespace {

// Only a finite price above zero is odds; texts such as another key code are not.
bool isOddsValue(const std::string& s) {
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  return std::isfinite(d) && d > 0;
}

constexpr int kMaxWalkDepth = 128;

void walkCollectOdds(const Json& v, std::map<std::string, PlaceBetOddsRow>& out, int depth) {
  if (depth > kMaxWalkDepth) return;
  if (v.is_array()) {
    for (const auto& e : v) walkCollectOdds(e, out, depth + 1);
    return;
  }
  if (!v.is_object()) return;
  auto code = firstStringByKeys(v, {"KeyCode", "keyCode", "key", "code"});
  auto odds = firstStringByKeys(v, {"Odds", "odds", "Odd", "odd"});
  auto name = firstStringByKeys(v, {"NameCN", "nameCN", "Name", "name", "BetName", "betName", "PlayName", "playName",
                                    "Title", "title", "Text", "text"});
  if (!code.empty() && !odds.empty() && isOddsValue(odds)) {
    out[code] = PlaceBetOddsRow{code, name.empty() ? PlaceBetKeyCodeCN(code) : name, odds};
  }
  for (const auto& [k, member] : v.items()) walkCollectOdds(member, out, depth + 1);
  for (const auto& [k, member] : v.items()) {
    auto K = ToUpperASCII(TrimSpace(k));
    if (!looksLikePlaceBetKeyCode(K)) continue;
    auto o = anyToOddsString(member);
    if (!o || !isOddsValue(*o)) continue;
    out[K] = PlaceBetOddsRow{K, PlaceBetKeyCodeCN(K), *o};
  }
}

}  // namespace

Result<std::vector<PlaceBetOddsRow>> ParsePlaceBetOddsRows(std::string_view body) {
  std::string err;
  auto doc = parseJsonLoose(body, &err);
  if (!doc) return Error::New(err);
  std::map<std::string, PlaceBetOddsRow> byCode;
  walkCollectOdds(*doc, byCode, 0);
  std::vector<PlaceBetOddsRow> rows;
  rows.reserve(byCode.size());
  for (const auto& code : placeBetKeyCodeOrder()) {
    auto it = byCode.find(std::string(code));
    if (it == byCode.end()) continue;
    rows.push_back(std::move(it->second));
    byCode.erase(it);
  }
  for (auto& [code, row] : byCode) rows.push_back(std::move(row));
  return rows;
}

namespace {

bool containsAny(const std::string& s, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != std::string::npos; });
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "ok" as a word of its own (so "token" and "broken" are not successes).
bool containsWordOK(const std::string& s) {
  for (auto pos = s.find("ok"); pos != std::string::npos; pos = s.find("ok", pos + 1)) {
    bool leftOK = pos == 0 || !isWordByte(s[pos - 1]);
    bool rightOK = pos + 2 >= s.size() || !isWordByte(s[pos + 2]);
    if (leftOK && rightOK) return true;
  }
  return false;
}

// The last resort when the answer carries no flag: the message's own words. A message that
// names a refusal or failure never reads as success.
bool messageSaysSuccess(const std::string& message) {
  auto m = ToLowerASCII(TrimSpace(message));
  if (containsAny(m, {"未成功", "不成功", "失败", "错误", "fail", "error", "unsuccess"})) return false;
  return containsAny(m, {"成功", "success"}) || containsWordOK(m);
}

}  // namespace

ConfirmBetResult ParseConfirmBetResult(std::string_view body) {
  auto trimmed = TrimSpace(body);
  if (trimmed.empty()) return {false, "接口返回为空", 0};
  auto doc = parseJsonLoose(trimmed);
  if (!doc || !(doc->is_object() || doc->is_null())) return {false, std::string(trimmed), 0};
  const Json obj = doc->is_null() ? Json::object() : *doc;

  ConfirmBetResult r;
  r.Message = firstStringByKeys(obj, {"msg", "Msg", "message", "Message", "err", "Err"});
  if (auto it = obj.find("succeed"); it != obj.end()) r.Code = intFromAny(*it);
  bool ok = false;
  for (const char* key : {"success", "succeed", "succed"}) {
    auto it = obj.find(key);
    if (it == obj.end()) continue;
    if (auto b = boolFromAny(*it)) ok = *b;
  }
  for (const char* key : {"State", "state"}) {
    auto it = obj.find(key);
    if (it != obj.end() && intFromAny(*it) == 1) ok = true;
  }
  if (!ok) ok = messageSaysSuccess(r.Message);
  r.Success = ok;
  if (r.Message.empty()) r.Message = ok ? "投注成功" : "投注失败";
  return r;
}

std::vector<std::string> ParseConfirmBetAcceptedOdds(std::string_view body) {
  auto doc = parseJsonLoose(TrimSpace(body));
  if (!doc || !doc->is_object()) return {};
  auto it = doc->find("betList");
  if (it == doc->end() || !it->is_array() || it->empty()) return {};
  std::vector<std::string> out;
  out.reserve(it->size());
  for (const auto& e : *it) {
    std::string odds;
    if (e.is_object()) {
      for (const char* key : {"Odds", "odds"}) {
        auto o = e.find(key);
        if (o == e.end()) continue;
        if (auto s = anyToOddsString(*o)) {
          odds = *s;
          break;
        }
      }
    }
    out.push_back(std::move(odds));
  }
  return out;
}

}  // namespace vo28::api
