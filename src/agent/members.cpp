/*
 * Parses the back office's member-list replies into rows and pages and provides the JSON value
 * helpers the bet parser shares. Field lookup tries exact keys, then a case-folded match; numbers
 * are turned into text without float noise. The credit and available-credit columns come from a
 * chain of heuristics: named keys, then credit-like key names, then nested objects, then summed
 * sub-account entries. Each non-empty parse also records the first row's key names under a mutex,
 * and AgentMemberRowKeysForLog reads them back for diagnostics.
 */
#include "agent/members.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "core/format.h"
#include "core/json.h"
#include "core/utf8.h"
#include "core/money.h"

namespace vo28::agent {

using nlohmann::json;

namespace {

// rowKeysMu guards rowKeys. rowKeys holds the sorted key names of the first row of the last parse
// that produced rows; it stays blank until then.
std::mutex rowKeysMu;
std::vector<std::string> rowKeys;

std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// Simple case folding of ASCII and the Latin/Greek/Cyrillic letters the back office could use
// in key names; other characters compare as they are.
std::u32string foldKey(std::string_view s) {
  // The UTF-8 decoding is lenient. The lead byte alone sets the length, continuation bytes are not
  // checked, and a sequence cut off at the end of the text is taken as a single byte.
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    int n = 1;
    if (c >= 0xF0) {
      n = 4;
      cp = c & 0x07;
    } else if (c >= 0xE0) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xC0) {
      n = 2;
      cp = c & 0x1F;
    }
    if (i + n > s.size()) n = 1, cp = c;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    // Upper-case letters move to lower case. ASCII, Latin-1 À–Þ (except ×), Greek Α–Ϋ and Cyrillic
    // А–Я move up by 32, so Ä (C4) becomes ä (E4). Cyrillic Ѐ–Џ move up by 80.
    if (cp >= 'A' && cp <= 'Z') cp += 32;
    else if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3AB) || (cp >= 0x410 && cp <= 0x42F))
      cp += 32;
    else if (cp >= 0x400 && cp <= 0x40F) cp += 80;
    out.push_back(cp);
  }
  return out;
}

// Unsigned values above the int64 maximum fail. A double passes only when it is whole, finite and
// within [-2^63, 2^63), so 5.0 gives 5 while 5.5 fails.
bool numberIntegral(const json& v, std::int64_t& out) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      out = static_cast<std::int64_t>(u);
      return true;
    }
    out = v.get<std::int64_t>();
    return true;
  }
  double d = v.get<double>();
  if (std::floor(d) != d || !std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// The lists are tried in order and the first non-blank key wins. Spellings such as "Credict" are
// matched exactly as listed (before case folding).
const std::vector<std::string_view>& creditKeys(CreditKind which) {
  static const std::vector<std::string_view> credit{"Credit",      "Credict",      "CreditScore", "CreditAmount", "CreditNum",
                                                    "CreditMoney", "Money",        "TotalCredit", "TotalCredict", "额度",
                                                    "信用额度",    "总额度",       "授信额度"};
  static const std::vector<std::string_view> left{"LeftCredit",      "LeftCredict", "AvailCredit",  "AvailableCredit",
                                                  "CreditLeft",      "LeftMoney",   "AvailableMoney", "Balance",
                                                  "usableCredit",    "UsableCredit", "可用额度",    "剩余额度",
                                                  "可用信用",        "余额"};
  return which == CreditKind::Credit ? credit : left;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The default text form of a value found by the key scan.
std::string defaultText(const json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) return shortNumber(static_cast<double>(v.get<std::uint64_t>()));
    return shortNumber(static_cast<double>(v.get<std::int64_t>()));
  }
  if (v.is_number()) return shortNumber(v.get<double>());
  return v.dump();
}

// Returns the flat pick unchanged. pickCreditField uses it as the last fallback.
std::string creditFirstWin(const std::string& a) { return a; }

// Strings are trimmed and must parse completely, so "12.5 " passes and "1,000" fails.
bool toFloatValue(const json& v, double& out) {
  if (v.is_number()) {
    out = v.get<double>();
    return true;
  }
  if (v.is_string()) {
    std::string t = trimmed(v.get<std::string>());
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
  }
  return false;
}

// Keys are matched exactly. The Credit kind tries the limit keys before the balance keys, and the
// Available kind tries only the balance keys. The first value that reads as a number wins.
bool accountAmount(const json& entry, CreditKind which, double& out) {
  static const std::vector<const char*> balance{"Balance", "balance", "AvailCredit", "LeftCredit", "可用", "余额"};
  std::vector<const char*> keys;
  if (which == CreditKind::Credit) keys = {"MoneyLimit", "moneyLimit", "Credit", "credit", "额度"};
  keys.insert(keys.end(), balance.begin(), balance.end());
  for (const char* k : keys) {
    auto it = entry.find(k);
    if (it != entry.end() && toFloatValue(*it, out)) return true;
  }
  return false;
}

// Named lists come first when they are non-empty arrays. Otherwise the first array, in key order,
// whose first element is an object carrying one of the amount or name fields (matched
// case-insensitively) is used.
const json* accountInfoList(const json& row) {
  for (const char* k : {"AccountInfo", "accountInfo", "Accounts", "accounts", "AccountList"}) {
    auto it = row.find(k);
    if (it != row.end() && it->is_array() && !it->empty()) return &*it;
  }
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!it->is_array() || it->empty() || !(*it)[0].is_object()) continue;
    for (const char* k : {"Balance", "balance", "MoneyLimit", "moneyLimit", "accName", "AccName"}) {
      if (!jsonFieldStrCI((*it)[0], k).empty()) return &*it;
    }
  }
  return nullptr;
}

}  // namespace

// Fixed notation with the shortest digits that read back exactly, so 0.1 gives "0.1". The 512-byte
// buffer holds the widest fixed form of a double.
std::string plainNumber(double d) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (r.ec != std::errc()) return {};
  return std::string(buf, r.ptr);
}

// Scientific form is kept only for non-zero values with an exponent below -4 or from 6 up. So
// 0.00001 gives "1e-05" and 123456 gives "123456".
std::string shortNumber(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (r.ec != std::errc()) return {};
  std::string sci(buf, r.ptr);
  auto e = sci.find('e');
  int exp = e == std::string::npos ? 0 : std::atoi(sci.c_str() + e + 1);
  if (d != 0 && (exp < -4 || exp >= 6)) return sci;
  return plainNumber(d);
}

// Whole numbers print as integers, so 5.0 gives "5". An unsigned value beyond the int64 range
// prints in full. Other doubles use plainNumber. Objects and arrays are dumped, and a dump that
// throws gives blank text.
std::string jsonValueStr(const json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return trimmed(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_number()) {
    std::int64_t i = 0;
    if (numberIntegral(v, i)) return std::to_string(i);
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    return plainNumber(v.get<double>());
  }
  try {
    return trimmed(v.dump());
  } catch (...) {
    return {};
  }
}

// The exact key wins only when its text is non-blank. Otherwise the folded scan returns the first
// folded match in key byte order, even a blank one. So {"Credit":"", "credit":"5"} asked for
// "Credit" still gives blank.
std::string jsonFieldStrCI(const json& obj, std::string_view name) {
  if (!obj.is_object()) return {};
  auto it = obj.find(std::string(name));
  if (it != obj.end() && !it->is_null()) {
    std::string s = jsonValueStr(*it);
    if (!s.empty()) return s;
  }
  auto want = foldKey(TrimSpace(name));
  for (auto k = obj.begin(); k != obj.end(); ++k) {
    if (foldKey(TrimSpace(k.key())) != want) continue;
    return k->is_null() ? std::string() : jsonValueStr(*k);
  }
  return {};
}

// After the named keys, any key whose lower-cased name holds a credit word counts. For the Credit
// kind, keys that also hold an availability word are skipped, and because "balance" is in both
// lists, every balance key is skipped for Credit. "TotalMoney" counts as credit, "remainAmount"
// only as available. A non-blank "0" is returned as found.
std::string pickCreditFieldFlat(const json& obj, CreditKind which) {
  if (!obj.is_object()) return {};
  for (auto k : creditKeys(which)) {
    std::string s = jsonFieldStrCI(obj, k);
    if (!TrimSpace(s).empty()) return s;
  }
  static const std::vector<std::string_view> words{"credit", "credict", "money", "amount", "额度", "balance"};
  static const std::vector<std::string_view> avail{"avail", "left", "usable", "remain", "balance", "可", "余"};
  for (auto it = obj.begin(); it != obj.end(); ++it) {  // keys in byte order
    std::string key = ToLowerASCII(it.key());
    bool credit_like = std::any_of(words.begin(), words.end(), [&](auto w) { return contains(key, w); });
    if (!credit_like) continue;
    if (which == CreditKind::Credit &&
        std::any_of(avail.begin(), avail.end(), [&](auto w) { return contains(key, w); })) {
      continue;
    }
    std::string t = trimmed(defaultText(*it));
    if (!t.empty()) return t;
  }
  return {};
}

// An entry named as high-frequency ends the scan and returns its own amount alone, without any
// sum. Other entries whose amount does not convert to cents, or that have no amount, are left out.
// When no entry contributes, the result is blank text.
std::string pickCreditFromAccountInfo(const json& row, CreditKind which) {
  const json* list = accountInfoList(row);
  if (!list) return {};
  // The sub-account amounts are added in cents: a sum of doubles would show 0.1 + 0.2 as
  // 0.30000000000000004.
  Cents sum = 0;
  bool any = false;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    std::string name;
    for (const char* k : {"accName", "AccName", "Name", "账户名"}) {
      name = jsonFieldStrCI(entry, k);
      if (!name.empty()) break;
    }
    std::string lower = ToLowerASCII(name);
    double v = 0;
    if (contains(lower, "高频") || contains(lower, "高頻") || contains(lower, "high")) {
      if (accountAmount(entry, which, v)) return plainNumber(v);
      continue;
    }
    if (accountAmount(entry, which, v)) {
      auto c = CentsFromDouble(v);
      if (!c) continue;
      sum += *c;
      any = true;
    }
  }
  return any ? FormatCentsTrim(sum) : std::string();
}

// Object members are tried in key byte order, and the first flat pick that is neither blank nor
// "0" wins. Otherwise the sub-account list is used.
std::string pickCreditFromNested(const json& row, CreditKind which) {
  if (!row.is_object()) return {};
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!it->is_object()) continue;
    std::string s = pickCreditFieldFlat(*it, which);
    if (!s.empty() && s != "0") return s;
  }
  return pickCreditFromAccountInfo(row, which);
}

// A "0" is taken only when no later source gives a non-zero value. With flat "0" and nested blank
// the result is "0"; with flat "0" and nested "12" it is "12".
std::string pickCreditField(const json& row, CreditKind which) {
  std::string flat = pickCreditFieldFlat(row, which);
  if (!flat.empty() && flat != "0") return flat;
  std::string nested = pickCreditFromNested(row, which);
  if (!nested.empty() && nested != "0") return nested;
  return creditFirstWin(flat);
}

namespace {

// Only the stored key is lower-cased, so name must already be lower case. The first match in byte
// order wins.
const json* findCI(const json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (ToLowerASCII(it.key()) == name) return &*it;
  }
  return nullptr;
}

// Aliases are tried in the order given, and the first non-blank value wins.
std::string firstOf(const json& row, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    std::string s = jsonFieldStrCI(row, k);
    if (!s.empty()) return s;
  }
  return {};
}

}  // namespace

// The reply must have the shape data.rows, with both keys matched case-insensitively. Null rows
// become all-blank members, and any other non-object row rejects the whole reply.
std::vector<AgentMemberRow> parseAgentMemberRows(std::string_view body) {
  json doc = ParseJSONTextReplacingUTF8<json>(body);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const json* data = findCI(doc, "data");
  if (!data || !data->is_object()) return {};
  const json* rows = findCI(*data, "rows");
  if (!rows || !rows->is_array()) return {};
  for (const auto& r : *rows) {
    if (!r.is_object() && !r.is_null()) return {};
  }
  std::vector<AgentMemberRow> out;
  const json empty = json::object();
  for (const auto& r0 : *rows) {
    const json& r = r0.is_null() ? empty : r0;
    AgentMemberRow m;
    // "LoginName" is the last login-id alias, so a row without any account key shows its name as
    // the login id.
    m.LoginID = firstOf(r, {"LoginId", "LoginID", "Account", "UserName", "LoginName"});
    m.LoginName = firstOf(r, {"LoginName", "RealName", "NickName", "Name"});
    m.MemberID = firstOf(r, {"MemberId", "MemberID", "OrgId", "orgId", "Id", "ID"});
    m.UserType = firstOf(r, {"UserType", "Type", "AccountType", "MemType"});
    m.Level = firstOf(r, {"LevelName", "Level", "Lv", "lv", "Grade"});
    m.Online = firstOf(r, {"Online", "IsOnline", "online", "OnLine"});
    m.Created = firstOf(r, {"CreateDate", "Created", "CreateTime", "RegDate", "RegisterTime"});
    m.Credict = pickCreditField(r, CreditKind::Credit);
    m.Left = pickCreditField(r, CreditKind::Available);
    out.push_back(std::move(m));
  }
  // An empty rows array leaves the key snapshot from the previous parse in place.
  if (!out.empty()) {
    std::vector<std::string> keys;
    const json& first = (*rows)[0].is_null() ? empty : (*rows)[0];
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    std::lock_guard lk(rowKeysMu);
    rowKeys = std::move(keys);
  }
  return out;
}

// The body is parsed a second time here to read the paging counts. Online is 1 only for "1" or
// "在线".
MemberPage parseAgentMembersPaged(std::string_view body, std::string_view uid) {
  MemberPage page;
  for (auto& r : parseAgentMemberRows(body)) {
    model::AgentMember m;
    m.MemberID = r.MemberID;
    m.LoginID = r.LoginID;
    m.LoginName = r.LoginName;
    m.UserType = r.UserType;
    m.LevelName = r.Level;
    m.Credict = r.Credict;
    m.LeftCredit = r.Left;
    m.Online = (r.Online == "1" || r.Online == "在线") ? 1 : 0;
    m.AgentID = std::string(uid);
    m.CreateDate = r.Created;
    page.members.push_back(std::move(m));
  }
  json doc = ParseJSONTextReplacingUTF8<json>(body);
  if (doc.is_discarded()) return page;
  if (const json* data = findCI(doc, "data"); data && data->is_object()) {
    // Only integer counts are read. A missing, text or fractional total or page count gives 0.
    auto whole = [](const json* v) -> std::int64_t {
      if (!v || !v->is_number_integer()) return 0;
      return v->is_number_unsigned() ? static_cast<std::int64_t>(v->get<std::uint64_t>()) : v->get<std::int64_t>();
    };
    page.total = whole(findCI(*data, "total"));
    page.pages = whole(findCI(*data, "totalpage"));
  }
  return page;
}

// The key names come joined by commas. The text is blank before any parse has produced rows.
std::string AgentMemberRowKeysForLog() {
  std::lock_guard lk(rowKeysMu);
  std::string out;
  for (const auto& k : rowKeys) {
    if (!out.empty()) out += ",";
    out += k;
  }
  return out;
}

}  // namespace vo28::agent
