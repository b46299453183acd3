#include "accounts/answers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/format.h"
#include "core/json.h"
#include "model/issue.h"

namespace vo28::accounts {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool keyEqual(std::string_view a, std::string_view b) { return EqualFoldASCII(TrimSpace(a), TrimSpace(b)); }

void walkEqual(const nlohmann::json& v, std::string_view key, int depth, const std::string& path,
               std::string& bestKey, std::string& bestVal) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::string p = path + "/" + it.key();
      std::string s;
      if (keyEqual(it.key(), key) && anyToNumString(it.value(), s)) {
        std::string sk = fmt::format("{:03d}|{}", depth, p);
        if (bestKey.empty() || sk < bestKey) {
          bestKey = sk;
          bestVal = s;
        }
      }
      walkEqual(it.value(), key, depth + 1, p, bestKey, bestVal);
    }
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) walkEqual(v[i], key, depth + 1, path + fmt::format("[{}]", i), bestKey, bestVal);
  }
}

struct Candidate {
  int score;
  std::string key, value;
};

void walkContains(const nlohmann::json& v, std::string_view part, std::vector<Candidate>& out) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::string s;
      if (contains(it.key(), part) && anyToNumString(it.value(), s)) {
        out.push_back({contains(it.key(), "可用") ? 0 : 1, it.key(), s});
      }
      walkContains(it.value(), part, out);
    }
  } else if (v.is_array()) {
    for (const auto& e : v) walkContains(e, part, out);
  }
}

// The State and Msg of a JSON object answer, keys matched without regard to case.
struct StateMsg {
  bool object = false;
  bool hasState = false;
  long long state = 0;
  std::string msg;
};

StateMsg readStateMsg(std::string_view body) {
  StateMsg out;
  auto j = ParseJSONText(body);
  if (j.is_discarded() || !j.is_object()) return out;
  out.object = true;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (EqualFoldASCII(it.key(), "State") && !out.hasState) {
      const auto& v = it.value();
      if (v.is_number_integer()) {
        out.state = v.is_number_unsigned() ? static_cast<long long>(v.get<std::uint64_t>()) : v.get<long long>();
        out.hasState = true;
      } else if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e18) {
          out.state = static_cast<long long>(d);
          out.hasState = true;
        }
      }
    } else if (EqualFoldASCII(it.key(), "Msg") && out.msg.empty() && it.value().is_string()) {
      out.msg = it.value().get<std::string>();
    }
  }
  return out;
}

bool saysPasswordExpired(std::string_view msg) { return contains(msg, "密码") && contains(msg, "过期"); }

}  // namespace

bool pageLooksLikeLogin(std::string_view body) {
  return !body.empty() && (contains(body, "用户登录") || contains(body, "/Member/AjaxLogin") || contains(body, "/Free/VCode"));
}

bool betResponseLooksSessionInvalid(std::string_view body) {
  auto t = TrimSpace(body);
  if (t.empty()) return false;
  if (t.front() == '<') return pageLooksLikeLogin(body);
  auto sm = readStateMsg(t);
  if (!sm.object) return false;
  if (sm.hasState && sm.state == -2) return !saysPasswordExpired(sm.msg);
  auto m = TrimSpace(sm.msg);
  return contains(m, "会话") || contains(m, "超时") || contains(m, "其他地方");
}

bool betResponsePasswordExpired(std::string_view body) {
  auto t = TrimSpace(body);
  if (t.empty() || t.front() != '{') return false;
  auto sm = readStateMsg(t);
  return sm.object && saysPasswordExpired(sm.msg);
}

bool querySessionLooksInvalid(int status, std::string_view body) {
  if (status == 401 || status == 403) return true;
  auto t = TrimSpace(body);
  return !t.empty() && t.front() == '<' && pageLooksLikeLogin(t);
}

bool installLooksIncomplete(const api::CurrentInstall& in) {
  return TrimSpace(in.Installments).empty() && TrimSpace(in.PreInstallments).empty() &&
         TrimSpace(in.TemplateCode).empty() && TrimSpace(in.PreLotteryResult).empty() && in.CloseTimeStamp == 0 &&
         in.OpenTimeStamp == 0;
}

bool installJSONLooksStaleTransition(const api::CurrentInstall& in) {
  auto cur = model::normalizeIssue(in.Installments);
  auto pre = model::normalizeIssue(in.PreInstallments);
  return !cur.empty() && !pre.empty() && cur == pre && in.CloseTimeStamp <= 0 && in.OpenTimeStamp <= 0;
}

bool anyToNumString(const nlohmann::json& v, std::string& out) {
  if (v.is_string()) {
    auto t = TrimSpace(v.get_ref<const std::string&>());
    if (t.empty() || t == "<nil>") return false;
    out = std::string(t);
    return true;
  }
  if (v.is_number_integer()) {
    out = v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>()) : std::to_string(v.get<std::int64_t>());
    return true;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) return false;
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (r.ec != std::errc()) return false;
    out.assign(buf, r.ptr);
    if (out == "-0") out = "0";
    return true;
  }
  return false;
}

std::string findValueByKeyEqual(const nlohmann::json& v, std::string_view key) {
  std::string bestKey, bestVal;
  walkEqual(v, key, 0, "", bestKey, bestVal);
  return bestVal;
}

std::string findValueByKeyContains(const nlohmann::json& v, std::string_view part) {
  std::vector<Candidate> c;
  walkContains(v, part, c);
  if (c.empty()) return "";
  std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score < b.score;
    return a.key < b.key;
  });
  return c.front().value;
}

std::pair<std::string, std::string> parseQueryAmounts(std::string_view body) {
  auto j = ParseJSONText(body);
  if (j.is_discarded()) return {};
  struct Lookup {
    bool exact;
    std::string_view key;
  };
  auto first = [&j](std::initializer_list<Lookup> ls) -> std::string {
    for (const auto& l : ls) {
      std::string v = l.exact ? findValueByKeyEqual(j, l.key) : findValueByKeyContains(j, l.key);
      if (!TrimSpace(v).empty()) return v;
    }
    return "";
  };
  std::string quota = first({{true, "accountLimit"},
                             {false, "高频彩额度"},
                             {true, "balance"},
                             {true, "money"},
                             {true, "availMoney"},
                             {true, "avaMoney"},
                             {true, "credit"},
                             {true, "quota"},
                             {false, "可用额度"},
                             {false, "余额"}});
  std::string unsettled = first({{true, "UnResult"},
                                 {false, "未结金额"},
                                 {true, "UnSettle"},
                                 {true, "unsettledAmount"},
                                 {false, "未结算"}});
  return {quota, unsettled};
}

std::string compactJSON(std::string_view body) {
  if (body.empty()) return "";
  if (!AcceptJSONText(body)) return std::string(body);
  std::string out;
  out.reserve(body.size());
  bool inStr = false, esc = false;
  for (char c : body) {
    if (inStr) {
      out.push_back(c);
      if (esc) {
        esc = false;
      } else if (c == '\\') {
        esc = true;
      } else if (c == '"') {
        inStr = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') inStr = true;
    out.push_back(c);
  }
  return out;
}

}  // namespace vo28::accounts
