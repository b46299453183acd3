/*
 * Decides whether a betting answer means the session is gone. Bodies starting with '<' get only
 * the login-page test. Anything else must parse as a JSON object, or the session counts as alive.
 */
#include "betting/session_answer.h"

#include <nlohmann/json.hpp>

#include <string>

#include "core/format.h"

namespace vo28::betting {

bool pageLooksLikeLogin(std::string_view body) {
  if (body.empty()) return false;
  return body.find("用户登录") != std::string_view::npos || body.find("/Member/AjaxLogin") != std::string_view::npos ||
         body.find("/Free/VCode") != std::string_view::npos;
}

bool betResponseLooksSessionInvalid(std::string_view body) {
  auto t = TrimSpace(body);
  if (t.empty()) return false;
  // The whole untrimmed body is searched for the login markers, and JSON parsing is never tried on
  // HTML.
  if (t.front() == '<') return pageLooksLikeLogin(body);
  // Exceptions are off and comments are allowed, so bad input gives a discarded value instead of
  // throwing.
  auto j = nlohmann::json::parse(t, nullptr, false, true);
  if (j.is_discarded() || !j.is_object()) return false;
  bool hasState = false;
  std::int64_t state = 0;
  std::string msg;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Only a numeric State is taken. A non-numeric first State leaves hasState false, so a later
    // key differing only in case can still set it.
    if (EqualFoldASCII(it.key(), "State") && !hasState) {
      if (it->is_number()) {
        hasState = true;
        state = it->get<std::int64_t>();
      }
    } else if (EqualFoldASCII(it.key(), "Msg") && msg.empty() && it->is_string()) {
      msg = it->get<std::string>();
    }
  }
  bool pwdExpired = msg.find("密码") != std::string::npos && msg.find("过期") != std::string::npos;
  // With State -2 the answer is final: an expired-password Msg gives false here without the
  // session-word test below.
  if (hasState && state == -2) return !pwdExpired;
  auto m = TrimSpace(msg);
  return m.find("会话") != std::string_view::npos || m.find("超时") != std::string_view::npos ||
         m.find("其他地方") != std::string_view::npos;
}

}  // namespace vo28::betting
