#include "api/login_answer.h"

#include <cmath>
#include <vector>

#include "api/json_values.h"
#include "core/format.h"

namespace vo28::api {

bool LoginSuccess(std::string_view body) {
  auto doc = parseJsonLoose(body);
  if (!doc || !doc->is_object()) return false;
  for (const auto& [key, v] : doc->items()) {
    auto k = ToLowerASCII(key);
    if (k == "ok" || k == "success" || k == "issuccess") {
      if (v.is_boolean() && v.get<bool>()) return true;
    } else if (k == "code" || k == "state" || k == "status") {
      if (v.is_number()) {
        double d = v.get<double>();
        if (d == 1 || d == 200) return true;
      } else if (v.is_string()) {
        auto t = ToLowerASCII(TrimSpace(v.get_ref<const std::string&>()));
        if (t == "1" || t == "200" || t == "ok" || t == "success") return true;
      }
    }
  }
  return false;
}

bool LoginNeedsPasswordChange(std::string_view body) {
  // A strict record read: State must be a whole number, Url and Msg texts; any other kind
  // makes the answer unreadable (and so not a password-change request).
  if (jsonNestedTooDeep(body)) return false;
  OrderedJson doc;
  try {
    doc = OrderedJson::parse(body.begin(), body.end());
  } catch (const OrderedJson::exception&) {
    return false;
  }
  if (doc.is_null()) return false;
  if (!doc.is_object()) return false;
  std::string url, msg;
  for (const auto& [key, v] : doc.items()) {
    if (EqualFoldASCII(key, "State")) {
      if (!v.is_null() && !v.is_number_integer()) return false;
    } else if (EqualFoldASCII(key, "Url")) {
      if (v.is_string()) url = v.get<std::string>();
      else if (!v.is_null()) return false;
    } else if (EqualFoldASCII(key, "Msg")) {
      if (v.is_string()) msg = v.get<std::string>();
      else if (!v.is_null()) return false;
    }
  }
  if (url.find("ChangePassword") != std::string::npos) return true;
  return msg.find("密码") != std::string::npos && msg.find("过期") != std::string::npos;
}

namespace {

std::string logoutIDAt(const Json& obj) {
  if (!obj.is_object()) return {};
  for (const char* key : {"id", "Id", "ID", "memberId", "MemberId", "userId", "UserId", "sessionId", "SessionId"}) {
    auto it = obj.find(key);
    if (it == obj.end()) continue;
    if (it->is_number_integer()) return it->dump();
    if (it->is_number_float()) {
      double d = it->get<double>();
      if (std::isfinite(d) && d == std::trunc(d)) return formatNumberPlain(d);
      continue;
    }
    if (it->is_string()) {
      auto t = TrimSpace(it->get_ref<const std::string&>());
      if (!t.empty()) return std::string(t);
    }
  }
  return {};
}

// The object itself first, then (depth first) what stands under "data", then under "Data",
// at any depth. Walked with an explicit stack, so the nesting of an answer cannot exhaust
// the thread's own.
std::string logoutIDIn(const Json& root) {
  std::vector<const Json*> stack{&root};
  while (!stack.empty()) {
    const Json* obj = stack.back();
    stack.pop_back();
    if (!obj->is_object()) continue;
    if (auto id = logoutIDAt(*obj); !id.empty()) return id;
    for (const char* wrap : {"Data", "data"}) {  // pushed in reverse: "data" is searched first
      auto it = obj->find(wrap);
      if (it != obj->end()) stack.push_back(&*it);
    }
  }
  return {};
}

}  // namespace

std::string ParseMemberLogoutID(std::string_view body) {
  auto doc = parseJsonLoose(body);
  if (!doc) return {};
  return logoutIDIn(*doc);
}

}  // namespace vo28::api
