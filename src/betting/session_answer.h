#pragma once
// Whether a member-site answer on the betting path shows that the session is gone.

#include <string_view>

namespace vo28::betting {

// The site's login page: "用户登录", "/Member/AjaxLogin" or "/Free/VCode" in the text.
bool pageLooksLikeLogin(std::string_view body);
// A login page, or a JSON object whose State is -2 (unless its Msg speaks of an expired
// password) or whose Msg contains "会话", "超时" or "其他地方". Keys match in any letter case.
bool betResponseLooksSessionInvalid(std::string_view body);

}  // namespace vo28::betting
