#include "accounts/answers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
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

// A number or a non-blank text (not "<nil>"): what anyToNumString reads.
bool numCandidate(const nlohmann::json& v) {
  if (v.is_string()) {
    auto t = TrimSpace(v.get_ref<const std::string&>());
    return !t.empty() && t != "<nil>";
  }
  if (v.is_number_integer()) return true;
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  return false;
}

// The depth-first search for a key equal to the one asked for: the least deeply nested match
// wins, then the one whose path ("/" and the key for a member, "[i]" for an element) is the
// smallest in byte order. The quota poller runs up to fifteen of these on every answer, so
// the walk keeps a single path text, grown on the way down and cut on the way back, and the
// best match's path together with the length of the prefix both share: a match is compared in
// constant time, and every byte of path is written once per member and copied at most once
// more. Time and memory stay linear in the answer, however deep and long-keyed it is.
class EqualKeyWalk {
 public:
  explicit EqualKeyWalk(std::string_view key) : key_(key) {}

  std::string run(const nlohmann::json& v) {
    walk(v, 0);
    std::string out;
    if (best_) anyToNumString(*best_, out);
    return out;
  }

 private:
  void walk(const nlohmann::json& v, int depth) {
    if (v.is_object()) {
      const std::size_t mark = path_.size();
      for (auto it = v.begin(); it != v.end(); ++it) {
        path_.push_back('/');
        path_.append(it.key());
        grew(mark);
        if (keyEqual(it.key(), key_) && numCandidate(it.value())) offer(it.value(), depth);
        walk(it.value(), depth + 1);
        cut(mark);
      }
    } else if (v.is_array()) {
      const std::size_t mark = path_.size();
      for (std::size_t i = 0; i < v.size(); ++i) {
        fmt::format_to(std::back_inserter(path_), "[{}]", i);
        grew(mark);
        walk(v[i], depth + 1);
        cut(mark);
      }
    }
  }

  // The path grew from `from` bytes: while it had been a prefix of the best path, the shared
  // prefix may grow with it.
  void grew(std::size_t from) {
    if (common_ != from) return;
    const std::size_t n = std::min(path_.size(), bestPath_.size());
    while (common_ < n && path_[common_] == bestPath_[common_]) ++common_;
  }

  void cut(std::size_t to) {
    path_.resize(to);
    common_ = std::min(common_, to);
  }

  void offer(const nlohmann::json& value, int depth) {
    if (best_ && depth > bestDepth_) return;
    if (best_ && depth == bestDepth_ && !pathBeforeBest()) return;
    // Only the bytes past the shared prefix differ, and those were all written since the last
    // match was taken.
    bestPath_.resize(common_);
    bestPath_.append(path_, common_, std::string::npos);
    common_ = path_.size();
    bestDepth_ = depth;
    best_ = &value;
  }

  bool pathBeforeBest() const {
    if (common_ == path_.size()) return common_ < bestPath_.size();  // a proper prefix sorts first
    if (common_ == bestPath_.size()) return false;
    return static_cast<unsigned char>(path_[common_]) < static_cast<unsigned char>(bestPath_[common_]);
  }

  std::string_view key_;
  std::string path_, bestPath_;
  std::size_t common_ = 0;  // bytes at the start of path_ and bestPath_ that are equal
  int bestDepth_ = 0;
  const nlohmann::json* best_ = nullptr;
};

// Every member whose key contains the part and whose value counts, the one with "可用" in its
// key first, then the smallest key in byte order, then the first found.
struct ContainsBest {
  std::string_view part;
  int score = 2;
  std::string_view key;
  const nlohmann::json* value = nullptr;

  void walk(const nlohmann::json& v) {
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (contains(it.key(), part) && numCandidate(it.value())) {
          const int s = contains(it.key(), "可用") ? 0 : 1;
          if (!value || s < score || (s == score && std::string_view(it.key()) < key)) {
            score = s;
            key = it.key();
            value = &it.value();
          }
        }
        walk(it.value());
      }
    } else if (v.is_array()) {
      for (const auto& e : v) walk(e);
    }
  }
};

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

std::string findValueByKeyEqual(const nlohmann::json& v, std::string_view key) { return EqualKeyWalk(key).run(v); }

std::string findValueByKeyContains(const nlohmann::json& v, std::string_view part) {
  ContainsBest c{part};
  c.walk(v);
  std::string out;
  if (c.value) anyToNumString(*c.value, out);
  return out;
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
