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
#include "core/odds.h"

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

// A member name of an odds answer stands for a code only when it is one of the site's codes as
// the site writes them: the main plane's (HZ1 to HZ28 without leading zeros, the two-sided,
// specials, combinations, colours, BZ4), the single-ball plane's, and the balls' own dragon
// and tiger ("B%dLHH_L", "B%dLHH_H") that the dragon/tiger map bets when the odds hold them.
// Any other member that carries a number ("Odds" beside "KeyCode", "odd", "total") is none.
bool looksLikePlaceBetKeyCode(std::string_view key) {
  static const std::unordered_set<std::string> kCodes = [] {
    std::unordered_set<std::string> codes(placeBetKeyCodeOrder().begin(), placeBetKeyCodeOrder().end());
    codes.insert(single13CodeOrder().begin(), single13CodeOrder().end());
    for (int ball = 1; ball <= 3; ++ball) {
      for (const char* side : {"L", "H"}) codes.insert(fmt::format("B{}LHH_{}", ball, side));
    }
    return codes;
  }();
  return kCodes.count(ToUpperASCII(TrimSpace(key))) > 0;
}

namespace {

// Only a price the money code reads as above zero is odds (it settles and sums odds in
// ten-thousandths): 1e308 or 4.9e-324 would read as nothing or as 0 and a win would pay 0;
// texts such as another key code are no price at all.
bool isOddsValue(const std::string& s) {
  const auto odds = ParseOddsE4(s);
  return odds && *odds > 0;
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
