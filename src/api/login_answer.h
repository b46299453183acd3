#pragma once
// Readers of the member site's login answer.

#include <string>
#include <string_view>

namespace vo28::api {

// True when the login answer reports success by one of the site's success flags.
bool LoginSuccess(std::string_view body);
// True when the site wants the password changed before the account may log in.
bool LoginNeedsPasswordChange(std::string_view body);
// The id the site wants back on logout, or empty.
std::string ParseMemberLogoutID(std::string_view body);

}  // namespace vo28::api
