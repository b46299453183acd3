#pragma once
// The agent back office's client: the login with an RSA-encrypted password and a captcha typed
// by the operator, a session taken over from a browser cookie, and the member-list and bet
// queries. Every request of a session sends the session's cookie and the caller's user agent.

#include <map>
#include <string>
#include <string_view>

#include "api/agent_session.h"
#include "api/http_client.h"
#include "api/site_request.h"
#include "core/context.h"

namespace vo28::api {

using AgentForm = std::map<std::string, std::string>;

// The full login. On a failure before the session exists the value is empty; when the fresh
// session does not pass its check, the session is returned together with the error.
Result<AgentSession> AgentLogin(const Client& c, const Context& ctx, std::string_view base, std::string_view account,
                                std::string_view password, const RequestOptions& opts);
// A session taken over from a cookie pasted from a browser (no check request is made).
Result<AgentSession> AgentSessionFromCookie(const Client& c, const Context& ctx, std::string_view base,
                                            std::string_view cookie, const RequestOptions& opts);

// POST of `form` to "/Agent/LoadMember" and "/Betlist/QueryBetingByCondiction" with the
// session's uid and login id in the query; the whole body (the status is not judged).
Result<std::string> AgentLoadMembers(const Client& c, const Context& ctx, const AgentForm& form,
                                     std::string_view user_agent, const AgentSession& s);
Result<std::string> AgentQueryBets(const Client& c, const Context& ctx, const AgentForm& form,
                                   std::string_view user_agent, const AgentSession& s);

// Options of every request made with a session.
RequestOptions agentRequestOptions(std::string_view origin, std::string_view user_agent, const AgentSession& s);
// The check that a fresh session answers the member list (State 1 or 4).
Error verifyAgentSession(const Client& c, const Context& ctx, std::string_view user_agent, const AgentSession& s);

}  // namespace vo28::api
