#pragma once
// Judgements on the member site's answers that the connect, the pollers, the session guard
// and the bet runners share: lost session, expired password, login page, the quota amounts,
// and the two tests that keep a half-written current issue off the window.

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/current_install.h"

namespace vo28::accounts {

// The answer contains "用户登录", "/Member/AjaxLogin" or "/Free/VCode".
bool pageLooksLikeLogin(std::string_view body);
// A login page (an answer starting with "<"), or a JSON answer with State -2 (unless its Msg
// says the password expired) or a Msg mentioning "会话", "超时" or "其他地方".
bool betResponseLooksSessionInvalid(std::string_view body);
// A JSON object whose Msg says both "密码" and "过期".
bool betResponsePasswordExpired(std::string_view body);
// HTTP 401 or 403 (status < 0: no answer), or a login page.
bool querySessionLooksInvalid(int status, std::string_view body);

// Every current-issue text blank and both countdowns exactly 0.
bool installLooksIncomplete(const api::CurrentInstall& in);
// The site still reports the drawn issue as current: current and previous issue equal
// (as numbers) and both countdowns at or below 0.
bool installJSONLooksStaleTransition(const api::CurrentInstall& in);

// (quota, unsettled amount) out of the quota answer; both empty when it is not JSON.
std::pair<std::string, std::string> parseQueryAmounts(std::string_view body);
// A number or text as plain decimal text; false for anything else.
bool anyToNumString(const nlohmann::json& v, std::string& out);
std::string findValueByKeyEqual(const nlohmann::json& v, std::string_view key);
std::string findValueByKeyContains(const nlohmann::json& v, std::string_view part);
// JSON without insignificant white space; anything else unchanged.
std::string compactJSON(std::string_view body);

}  // namespace vo28::accounts
