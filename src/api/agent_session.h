#pragma once
// The agent back office's logged-in state and the readers of its answers. The session holds the
// agent's password and session cookies in the clear in memory only: callers store its JSON
// protected and never log it (log lines name the uid masked and the token by its length).

#include <cstdint>
#include <string>
#include <string_view>

#include "api/site_url.h"
#include "core/error.h"

namespace vo28::api {

struct AgentSession {
  std::string UID;            // uid: 32 hexadecimal digits
  std::string LoginID;        // login_id
  std::string Token;          // token: the cookie token (or tokenSID)
  std::string CFBM;           // cfbm: the cookie __cf_bm
  std::string RawCookie;      // raw_cookie, left out when empty: the jar's cookies for the site
  std::string BrowserCookie;  // browser_cookie, left out when empty: a pasted browser cookie
  std::string Origin;         // origin: the site base without trailing slashes
  std::string Account;        // account
  std::string Password;       // password
  std::string LoginAt;        // login_at: Beijing "2006-01-02 15:04:05", like every time shown
  std::string Message;        // message

  bool operator==(const AgentSession&) const = default;
};

// The session as its stored JSON, and back (members of the wrong type are an error).
std::string MarshalAgentSession(const AgentSession& s);
Result<AgentSession> ParseAgentSession(std::string_view json);

// The reply of the login post; Info is the member LoginInfo as raw JSON text.
struct AgentLoginResponse {
  std::int64_t State = 0;
  std::string Msg;
  std::string Url;
  std::string Info;
};
Error DecodeAgentLoginResponse(std::string_view body, AgentLoginResponse& out);

struct AgentStateMsg {
  std::int64_t State = 0;
  std::string Msg;  // trimmed
};
// State and trimmed Msg of a back-office reply; a reply that does not decode gives 0 and "".
AgentStateMsg AgentStateMessage(std::string_view body);
// True when the back office says the session is gone (State 0 or -2, or a re-login message).
bool AgentStateNeedsRelogin(std::int64_t state, std::string_view msg);

// The value of cookie `name` (letter case ignored) in a Cookie header text, trimmed; "" if none.
std::string cookieField(std::string_view cookie, std::string_view name);
// The cookie text every request of the session sends: the browser cookie, else the jar's raw
// cookies (both normalised), else token and __cf_bm.
std::string agentCookieHeader(const AgentSession& s);

// The content of the login page's <textarea id="pubkey">, trimmed ("" when absent or blank).
std::string findPubKeyTextArea(std::string_view page);
// RSA PKCS#1 v1.5 encryption of the password with a PEM (PKIX) public key, as standard Base64.
Result<std::string> rsaEncryptPassword(std::string_view pem_key, std::string_view password);

// The uid of a successful login reply: uid/agentId/agentid in the Url's query, else 32 hex
// digits in LoginInfo, else in the Url; "" when none.
std::string parseAgentUID(const AgentLoginResponse& r);
// The uid in a page: the digits after "uid=", else the first run of 32 hex digits, lower-cased.
std::string uidFromPage(std::string_view page);
// The login id after the first "loginId=" in a page; "" when none.
std::string loginIDFromPage(std::string_view page);

}  // namespace vo28::api
