/*
 * Fetches, stores and reloads the odds tables of an account's bet page. placeBetLoadDataOneMode
 * reads the account and builds a request with its cookie. It asks the site for the current
 * installment and then for the Loaddata odds of one plane, and saves a non-empty table under the
 * key from oddsSettingStorageKey. persistedOddsJSON and parsePersistedOdds convert a table to and
 * from the stored JSON, and loadLocalOddsMap reads it back. autoSyncAccountOdds runs the fetch for
 * kPlaneMain and then kPlaneSingle13 and only logs the outcome.
 */
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "api/current_install.h"
#include "api/keycodes.h"
#include "api/member_queries.h"
#include "api/site_url.h"
#include "betting/steps.h"
#include "core/format.h"
#include "core/json.h"
#include "repo/account.h"
#include "repo/app_setting.h"

namespace vo28::betting {
namespace {

std::string orDefault(std::string v, std::string_view def) { return v.empty() ? std::string(def) : v; }

// "scheme://host[:port]" of an account's site address as written; nothing when the address
// does not parse with a scheme and a host.
std::optional<std::string> siteBaseOf(std::string_view url) {
  auto u = api::ParseURL(url);
  if (!u.ok() || u.value.scheme.empty() || u.value.host.empty()) return std::nullopt;
  auto p = url.find("://");
  if (p == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(p + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Userinfo ends at the last '@' in the authority.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(url.substr(0, p)) + "://" + std::string(rest);
}

std::string statusText(const Result<api::Response>& r) {
  // "nil" when no answer came back.
  if (!r.ok() && r.value.status == 0) return "nil";
  return std::to_string(r.value.status);
}

}  // namespace

std::string oddsSettingStorageKey(std::int64_t accountId, std::string_view lotteryType, std::string_view plane,
                                  std::string_view pan) {
  // Blank parts take defaults and the codes are upper-cased, so account 7 with a blank type and
  // handicap maps to odds_settings:7:JND282:<plane>:A. The plane is trimmed but keeps its case.
  return fmt::format("odds_settings:{}:{}:{}:{}", accountId, orDefault(ToUpperASCII(TrimSpace(lotteryType)), "JND282"),
                     orDefault(std::string(TrimSpace(plane)), kPlaneMain),
                     orDefault(ToUpperASCII(TrimSpace(pan)), "A"));
}

std::string persistedOddsJSON(const OddsMap& odds) {
  nlohmann::json o = nlohmann::json::object(), names = nlohmann::json::object();
  for (const auto& [key, row] : odds) {
    std::string code = ToUpperASCII(TrimSpace(key));
    std::string v(TrimSpace(row.Odds));
    // Rows with a blank code or blank odds are dropped; codes that normalize to the same text keep
    // the last row.
    if (code.empty() || v.empty()) continue;
    o[code] = v;
    std::string name(TrimSpace(row.NameCN));
    // A name is stored only when it differs from the built-in name of the code, so the "names"
    // object is often left out.
    if (!name.empty() && name != api::PlaceBetKeyCodeCN(code)) names[code] = name;
  }
  nlohmann::json doc = {{"odds", o}};
  if (!names.empty()) doc["names"] = names;
  return doc.dump();
}

std::optional<OddsMap> parsePersistedOdds(std::string_view text) {
  nlohmann::json doc = ParseJSONText(text);
  // Only text that is not a JSON object gives nothing; an object without "odds" gives an empty
  // table.
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto textOf = [](const nlohmann::json& v) -> std::string {
    if (v.is_string()) return std::string(TrimSpace(v.get<std::string>()));
    // Numeric odds are accepted and kept in their JSON text form.
    if (v.is_number()) return v.dump();
    return {};
  };
  std::map<std::string, std::string> names;
  if (auto n = doc.find("names"); n != doc.end() && n->is_object()) {
    for (auto it = n->begin(); it != n->end(); ++it) names[ToUpperASCII(TrimSpace(it.key()))] = textOf(it.value());
  }
  OddsMap out;
  if (auto o = doc.find("odds"); o != doc.end() && o->is_object()) {
    for (auto it = o->begin(); it != o->end(); ++it) {
      std::string code = ToUpperASCII(TrimSpace(it.key()));
      std::string v = textOf(it.value());
      if (code.empty() || v.empty()) continue;
      std::string name;
      if (auto n = names.find(code); n != names.end()) name = n->second;
      // A missing stored name falls back to the built-in name.
      if (name.empty()) name = api::PlaceBetKeyCodeCN(code);
      out[code] = api::PlaceBetOddsRow{code, name, v};
    }
  }
  return out;
}

std::optional<OddsMap> BetSteps::loadLocalOddsMap(const Context& ctx, std::int64_t accountId,
                                                  std::string_view lotteryType, std::string_view plane) {
  if (!settings_) return std::nullopt;
  std::string pan;
  if (accounts_) {
    // The handicap comes from the account record. When that read fails it stays blank, and the key
    // defaults to A.
    if (auto a = accounts_->GetByID(ctx, accountId); a.ok()) pan = ToUpperASCII(TrimSpace(a.value.Pan));
  }
  auto v = settings_->Get(ctx, oddsSettingStorageKey(accountId, lotteryType, plane, pan));
  if (!v.ok() || TrimSpace(v.value).empty()) {
    // Tables saved before the handicap became part of the key.
    v = settings_->Get(ctx, fmt::format("odds_settings:{}:{}:{}", accountId, ToUpperASCII(TrimSpace(lotteryType)),
                                        TrimSpace(plane)));
    // Both keys blank or unreadable means there is no local table.
    if (!v.ok() || TrimSpace(v.value).empty()) return std::nullopt;
  }
  return parsePersistedOdds(v.value);
}

Result<OddsMap> BetSteps::placeBetLoadDataOneMode(const Context& ctx, std::int64_t accountId,
                                                  std::string_view lotteryType, std::string_view plane) {
  if (!accounts_ || !settings_) return Error::New("DB未初始化");
  auto acc = accounts_->GetByID(ctx, accountId);
  if (!acc.ok()) return acc.err;
  const model::Account& a = acc.value;
  std::string type = ToUpperASCII(TrimSpace(lotteryType));
  if (type.empty()) type = orDefault(std::string(TrimSpace(a.LotteryType)), "JND282");
  const std::string pl = orDefault(std::string(TrimSpace(plane)), kPlaneMain);

  const std::string url(TrimSpace(a.URL));
  if (url.empty()) return Error::New("该账号未配置 URL");
  auto base = siteBaseOf(url);
  if (!base) return Error::New("URL 格式不正确");
  const std::string cookie = api::CookieHeader(a.Token, a.CFBM);
  // Without a cookie from a connected session the site is not queried, and the call stops here.
  if (TrimSpace(cookie).empty()) return Error::New("请先连接账号后再查询（需要 Cookie）");

  const std::string pan(TrimSpace(a.Pan));
  api::RequestOptions opts{cookie, std::string(api::defaultUserAgent), api::PlaceBetIndexPageURL(*base, type, pan),
                           *base};
  api::Client client = host_.siteClient(a);

  std::string install;
  auto ci = api::GetCurrentInstall(client, ctx, *base, type, opts);
  // A failed installment lookup is only logged: install stays blank and Loaddata is still
  // requested.
  if (!ci.ok()) {
    host_.logf(fmt::format("Loaddata 前置 GetCurrentInstall 失败: {}", ci.err.message()));
  } else {
    if (auto parsed = api::ParseCurrentInstallJSON(ci.value.body); parsed.ok()) {
      install = std::string(TrimSpace(parsed.value.Installments));
    }
    host_.logf(fmt::format("GetCurrentInstall 返回: status={} install={}", ci.value.status, install));
  }

  api::PlaceBetLoadDataRequest req = api::DefaultPlaceBetLoadDataRequest(type, pan, install);
  // kPlaneSingle13 sends no MidCode and uses kSingle13SettingCode instead.
  if (pl == kPlaneSingle13) {
    req.MidCode.clear();
    req.SettingCode = std::string(kSingle13SettingCode);
  }
  auto res = api::PlaceBetLoadData(client, ctx, *base, req, opts);
  if (!res.ok()) return res.err;
  host_.logf(fmt::format(
      "Loaddata 请求: {}?lotteryType={} body=itype={}&midCode={}&settingCode={}&oddstype={}&lotteryType={}&install={}",
      *base + "/PlaceBet/Loaddata", req.LotteryType, req.IType, req.MidCode, req.SettingCode, req.OddsType,
      req.LotteryType, req.Install));
  host_.logf(fmt::format("Loaddata 返回: status={} bytes={}", statusText(res), res.value.body.size()));
  // A non-200 status is logged, but the body is still parsed.
  if (res.value.status != 200) host_.logf(fmt::format("Loaddata 返回 HTTP {}", api::statusLine(res.value.status)));
  auto rows = api::ParsePlaceBetOddsRows(res.value.body);
  if (!rows.ok()) {
    // The answer is cut for the log: it came from outside and may be large.
    host_.logf(fmt::format("Loaddata 解析失败: {} raw={}", rows.err.message(), api::bodySnippet(res.value.body)));
    return rows.err;
  }
  OddsMap out;
  for (const auto& r : rows.value) {
    std::string code = ToUpperASCII(TrimSpace(r.KeyCode));
    // Rows without a code are dropped, and codes are normalized the same way as the stored keys.
    if (code.empty()) continue;
    out[code] = api::PlaceBetOddsRow{code, r.NameCN, r.Odds};
  }
  if (!out.empty()) {
    auto key = saveLocalOddsMap(ctx, accountId, type, pl, pan, out);
    // A failed save still returns the fetched table, with the save error carried alongside it.
    if (!key.ok()) return Result<OddsMap>(std::move(out), key.err);
    std::size_t count = 0;
    // The logged count leaves out rows with blank odds, which persistedOddsJSON does not store.
    for (const auto& [code, row] : out) count += TrimSpace(row.Odds).empty() ? 0 : 1;
    host_.logf(fmt::format("Loaddata 赔率已自动保存到本地 key={} count={}", key.value, count));
  }
  return out;
}

Result<std::string> BetSteps::saveLocalOddsMap(const Context& ctx, std::int64_t accountId,
                                               std::string_view lotteryType, std::string_view plane,
                                               std::string_view pan, const OddsMap& odds) {
  if (!settings_) return Error::New("DB未初始化");
  std::string key = oddsSettingStorageKey(accountId, lotteryType, plane, pan);
  // A set error is returned; otherwise the key that was written is returned.
  if (auto e = settings_->Set(ctx, key, persistedOddsJSON(odds))) return e;
  return key;
}

void BetSteps::autoSyncAccountOdds(const Context& ctx, std::int64_t accountId, std::string_view username,
                                   std::string_view lotteryType, std::string_view pan) {
  if (accountId == 0) return;
  const std::string type = orDefault(std::string(TrimSpace(lotteryType)), "JND282");
  host_.logf(fmt::format("赔率自动同步: 开始 id={} 账号={} 彩种={} 盘口={}", accountId, TrimSpace(username), type,
                         orDefault(ToUpperASCII(TrimSpace(pan)), "A")));
  // Both planes are fetched one after the other, the second even when the first fails, and each
  // saves its own table.
  auto main = placeBetLoadDataOneMode(ctx, accountId, type, kPlaneMain);
  auto single = placeBetLoadDataOneMode(ctx, accountId, type, kPlaneSingle13);
  // Errors are only logged, in four cases: both failed, either one failed, or both succeeded with
  // their row counts.
  if (main.err && single.err) {
    host_.logf(fmt::format("赔率自动同步: 失败 id={} err1={} err2={}（不影响连接，投注前会自动重试）", accountId,
                           main.err.message(), single.err.message()));
  } else if (main.err) {
    host_.logf(fmt::format("赔率自动同步: 部分成功 id={} 主势盘失败={} 单球1-3={} 项", accountId, main.err.message(),
                           single.value.size()));
  } else if (single.err) {
    host_.logf(fmt::format("赔率自动同步: 部分成功 id={} 主势盘={} 项 单球1-3失败={}", accountId, main.value.size(),
                           single.err.message()));
  } else {
    host_.logf(fmt::format("赔率自动同步: 完成 id={} 主势盘={} 项 单球1-3={} 项", accountId, main.value.size(),
                           single.value.size()));
  }
}

}  // namespace vo28::betting
