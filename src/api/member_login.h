#pragma once
// Logging a member-site account in (or proving that its stored session cookie still works),
// the captcha image and its process-wide prompt hook, and the logout. The agent back-office
// login reuses PrimeSession, GetVCode, the hook and the interactive flag.
//
// The operations take the account's Client as their first argument; each sends through its
// HTTP client, so the client's jar keeps the cookies the site sets.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "api/login_answer.h"
#include "api/site_request.h"
#include "core/context.h"

namespace vo28::api {

// Returned in place of a typed captcha code when the stored cookie still works.
inline constexpr std::string_view kCookieReuseOK = "__COOKIE_REUSE_OK__";

// The captcha prompt: image bytes in, typed text out (empty: nothing typed).
using CaptchaHook = std::function<std::string(const std::string& image)>;

// Installs (or, with an empty function, removes) the process-wide manualCaptchaHook.
void SetManualCaptchaHook(CaptchaHook hook);
// The installed hook, or an empty function.
CaptchaHook manualCaptchaHook();

// Swaps captchaInteractive (on from start) and returns the previous value.
bool SetCaptchaInteractive(bool on);
bool CaptchaInteractive();

// Loads "/", "/Home/Index", "/Member/Login" until one answers, so the site's cookies are in the jar.
Error PrimeSession(const Client& c, const Context& ctx, std::string_view base, const RequestOptions& opts);
// The captcha image (body of the answer). A 403 ends the search with a BlockedError; on
// other failures the value holds the last answer (without image) when one came.
Result<Response> GetVCode(const Client& c, const Context& ctx, std::string_view base, const RequestOptions& opts);
Result<Response> getVCodeOnce(const Client& c, const Context& ctx, std::string_view url, const RequestOptions& opts);
// The explanation shown to the operator for a refused captcha image.
std::string vcodeBlockedMsg(std::string_view body, const Response& resp);

Result<Response> AjaxLogin(const Client& c, const Context& ctx, std::string_view base, std::string_view account,
                           std::string_view password, std::string_view code, const RequestOptions& opts);

struct LoginOutcome {
  std::string Code;               // the typed code, or kCookieReuseOK
  std::optional<Response> Resp;   // the quota answer (cookie reuse) or the login answer
};
// Cookie test, then priming and up to three captcha passes through the manualCaptchaHook.
Result<LoginOutcome> LoginWithAutoCaptcha(const Client& c, const Context& ctx, std::string_view base,
                                          std::string_view account, std::string_view password,
                                          std::string_view lotteryType, const RequestOptions& opts);

Result<Response> MemberLogout(const Client& c, const Context& ctx, std::string_view base, std::string_view logoutID,
                              const RequestOptions& opts);

}  // namespace vo28::api
