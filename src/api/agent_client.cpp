/*
 * Drives the agent back office over HTTP. AgentLogin primes the site, takes the RSA public key
 * from a login page and encrypts the password. It then runs up to three rounds, each fetching a
 * captcha image, asking the operator through the manual hook and posting the login form. On
 * success it derives the uid, builds an AgentSession from the client's cookie jar, refreshes the
 * cookies from the home page and proves the session with a member-list query.
 * AgentSessionFromCookie instead builds a session from a pasted cookie and the home page. All
 * later requests go through agentPost, with options from agentRequestOptions.
 */
#include "api/agent_client.h"

#include "api/member_login.h"
#include "api/secret_mask.h"
#include "applog/applog.h"
#include "clock/clock.h"
#include "core/format.h"

namespace vo28::api {

namespace {

// Result of one GET; when err is set, body is empty and status is 0.
struct Page {
  std::string body;
  int status = 0;
  Error err;
};

// Accept is set after the defaults taken from opts. The status is passed back as is, so a non-2xx
// page is not an error here.
Page getHTML(const Client& c, const Context& ctx, const std::string& url, const RequestOptions& opts) {
  Request req;
  req.method = "GET";
  req.url = url;
  applyDefaultHeaders(req, opts);
  req.header.Set("Accept", std::string(kAcceptPage));
  applyBrowserLikeHeaders(req);
  auto r = c.Do(ctx, std::move(req));
  if (r.err) return Page{{}, 0, r.err};
  return Page{std::move(r.value.body), r.value.status, {}};
}

Result<std::string> postFormJSON(const Client& c, const Context& ctx, const std::string& url, const AgentForm& form,
                                 const RequestOptions& opts) {
  Request req;
  req.method = "POST";
  req.url = url;
  // AgentForm is an ordered map, so the encoded fields come out sorted by name.
  std::multimap<std::string, std::string> values(form.begin(), form.end());
  req.body = EncodeForm(values);
  applyDefaultHeaders(req, opts);
  req.header.Set("Content-Type", std::string(kFormContentType));
  req.header.Set("X-Requested-With", "XMLHttpRequest");
  auto r = c.Do(ctx, std::move(req));
  if (r.err) return r.err;
  // The body is returned whatever the HTTP status; callers judge its content.
  return std::move(r.value.body);
}

// The first `n` bytes (cut on a character) followed by "..." when the text is longer.
std::string excerpt(std::string_view s, std::size_t n) {
  if (s.size() <= n) return std::string(s);
  // n counts bytes and the suffix is added on top: a 200-byte body with n=120 gives at most 120
  // bytes plus "...".
  return std::string(CutUTF8(s, n)) + "...";
}

std::string loginPagePubKey(const Client& c, const Context& ctx, const std::string& base, const RequestOptions& opts) {
  // Tries the three pages in order and returns the first non-empty key. Request errors and pages
  // without the textarea are logged and skipped; the result is "" after all three.
  for (const std::string& url : {base + "/Member/Login?ReturnUrl=/Home/Index", base + "/Member/Login", base + "/"}) {
    Page p = getHTML(c, ctx, url, opts);
    if (p.err) {
      applog::Systemf("api loginPagePubKey: url={} err={}", url, p.err.message());
      continue;
    }
    std::string key = findPubKeyTextArea(p.body);
    if (!key.empty()) return key;
    applog::Systemf("api loginPagePubKey: url={} status={} bytes={} 未找到 pubkey，页面片段={}", url, p.status,
                    p.body.size(), Quote(excerpt(p.body, 120)));
  }
  return {};
}

std::string fetchAgentUID(const Client& c, const Context& ctx, const std::string& base, const RequestOptions& opts) {
  for (const std::string& url : {base + "/Home/Index", base + "/"}) {
    Page p = getHTML(c, ctx, url, opts);
    // The first page that loads with a body ends the search even if it holds no uid, so "/" is
    // tried only when "/Home/Index" fails or comes back empty.
    if (p.err || p.body.empty()) continue;
    return uidFromPage(p.body);
  }
  return {};
}

Result<std::string> agentPost(const Client& c, const Context& ctx, std::string_view path, const AgentForm& form,
                              std::string_view user_agent, const AgentSession& s) {
  std::string origin = trimBase(s.Origin);
  // The uid and login id are query-escaped and appended to every back-office path, e.g. origin +
  // "/Agent/LoadMember?uid=…&loginId=…".
  std::string url = origin + std::string(path) + "?uid=" + QueryEscape(s.UID) + "&loginId=" + QueryEscape(s.LoginID);
  return postFormJSON(c, ctx, url, form, agentRequestOptions(origin, user_agent, s));
}

}  // namespace

std::string agentCookieHeader(const AgentSession& s) {
  // A whitespace-only browser or raw cookie counts as absent, and the next source is used.
  if (std::string b(TrimSpace(s.BrowserCookie)); !b.empty()) return normalizeCookieHeader(b);
  if (std::string r(TrimSpace(s.RawCookie)); !r.empty()) return normalizeCookieHeader(r);
  return CookieHeader(s.Token, s.CFBM);
}

RequestOptions agentRequestOptions(std::string_view origin, std::string_view user_agent, const AgentSession& s) {
  std::string o = trimBase(origin);
  RequestOptions opts;
  opts.Cookie = agentCookieHeader(s);
  opts.UserAgent = std::string(user_agent);
  // The Referer is always the home page, whatever path the request goes to.
  opts.Referer = o + "/Home/Index";
  opts.Origin = o;
  return opts;
}

Result<std::string> AgentLoadMembers(const Client& c, const Context& ctx, const AgentForm& form,
                                     std::string_view user_agent, const AgentSession& s) {
  return agentPost(c, ctx, "/Agent/LoadMember", form, user_agent, s);
}

Result<std::string> AgentQueryBets(const Client& c, const Context& ctx, const AgentForm& form,
                                   std::string_view user_agent, const AgentSession& s) {
  return agentPost(c, ctx, "/Betlist/QueryBetingByCondiction", form, user_agent, s);
}

Error verifyAgentSession(const Client& c, const Context& ctx, std::string_view user_agent, const AgentSession& s) {
  std::string uid(TrimSpace(s.UID));
  if (uid.empty()) return Error::New("会话缺少 uid");
  // Only agentId varies: the session's uid fills it, and every other field of the check query is
  // fixed.
  AgentForm form{{"page", "1"},       {"rows", "15"},     {"agentId", uid},          {"lv", "12"},
                 {"isChild", "1"},    {"loginId", ""},    {"LimitType", ""},         {"status", ""},
                 {"orderBy", "CreateDate"}, {"order", "DESC"}, {"seachBy", "LoginId"}};
  auto r = AgentLoadMembers(c, ctx, form, user_agent, s);
  if (r.err) return r.err;
  AgentStateMsg sm = AgentStateMessage(r.value);
  // Only State 1 or 4 passes. A body that does not decode reads as State 0 and fails with up to
  // 160 bytes of the reply quoted.
  if (sm.State == 1 || sm.State == 4) return Error{};
  return Error::New(fmt::format("State={} {}（原文：{}）", sm.State, sm.Msg, excerpt(r.value, 160)));
}

Result<AgentSession> AgentLogin(const Client& c, const Context& ctx, std::string_view base_in,
                                std::string_view account_in, std::string_view password, const RequestOptions& opts) {
  const std::string base = trimBase(base_in);
  const std::string account(TrimSpace(account_in));
  // The password is checked for emptiness but not trimmed, unlike base and account.
  if (base.empty() || account.empty() || password.empty()) return Error::New("请填写代理账号和密码");

  (void)PrimeSession(c, ctx, base, opts);

  std::string key = loginPagePubKey(c, ctx, base, opts);
  if (key.empty()) return Error::New("登录页没有取到公钥，站点结构可能变了");
  auto encrypted = rsaEncryptPassword(key, password);
  if (encrypted.err) return encrypted.err;

  CaptchaHook hook = manualCaptchaHook();
  // The hook is checked before any captcha is fetched, so no request is wasted when the UI cannot
  // ask for the code.
  if (!hook) return Error::New("界面未就绪，无法弹出验证码输入框；请稍后重试或重启软件");

  AgentLoginResponse reply;
  std::string replyBody, lastMsg, code;
  Error attemptErr;
  bool ok = false;
  // A round breaks out on success, on a captcha, post or decode failure, on cancel, or on a
  // rejection naming the password, the account, a lock or a ban. Only other rejections, such as a
  // wrong captcha, lead to another round, with three rounds at most.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto image = GetVCode(c, ctx, base, opts);
    if (image.err) {
      applog::Systemf("api AgentLogin: 取验证码失败 第{}轮 err={}", attempt, image.err.message());
      attemptErr = image.err;
      break;
    }
    code = std::string(TrimSpace(hook(image.value.body)));
    if (code.empty()) {
      applog::Systemf("api AgentLogin: 用户取消手动输入（第{}轮）", attempt);
      attemptErr = Error::New("已取消手动输入验证码");
      break;
    }
    AgentForm form{{"account", account}, {"password", encrypted.value}, {"code", code}, {"mfacode", ""}};
    auto posted = postFormJSON(c, ctx, base + "/Member/AjaxLogin", form, opts);
    if (posted.err) {
      applog::Systemf("api AgentLogin: 提交登录失败 第{}轮 err={}", attempt, posted.err.message());
      attemptErr = posted.err;
      break;
    }
    replyBody = std::move(posted.value);
    // Reset each round so fields from an earlier reply cannot survive into this decode.
    reply = AgentLoginResponse{};
    if (Error err = DecodeAgentLoginResponse(replyBody, reply)) {
      attemptErr = Error::New("登录返回无法解析: " + err.message() + "（" + bodySnippet(replyBody) + "）");
      // Cleared so the decode error, not an earlier round's rejection, is what gets reported.
      lastMsg.clear();
      break;
    }
    std::string msg(TrimSpace(reply.Msg));
    if (reply.State == 1) {
      ok = true;
      break;
    }
    applog::Systemf("api AgentLogin: 验证码 {} 第{}轮未通过 State={} msg={}", Quote(code), attempt, reply.State, msg);
    lastMsg = msg;
    attemptErr = Error::New(msg);
    bool final = false;
    // Example: "密码错误" contains "密码", so no further round is tried.
    for (const char* word : {"密码", "帐号", "账号", "锁定", "禁用"}) {
      final = final || msg.find(word) != std::string::npos;
    }
    if (final) break;
  }
  if (!ok) {
    // A rejection message from an earlier round outranks a later transport error in the returned
    // text.
    if (!lastMsg.empty()) {
      return Error::New("代理登录失败：" + lastMsg);
    }
    if (attemptErr) return Error::Wrap("代理登录失败：" + attemptErr.message(), attemptErr);
    return Error::New("代理登录失败（未知原因）");
  }

  std::string uid = parseAgentUID(reply);
  // The uid comes from the login reply first; only when that yields none is the home page fetched
  // for it.
  if (uid.empty()) uid = fetchAgentUID(c, ctx, base, opts);
  if (uid.empty()) return Error::New("登录成功但没解析到 uid（登录返回：" + bodySnippet(replyBody) + "）");

  AgentSession s;
  s.UID = uid;
  s.LoginID = account;
  s.Account = account;
  // Token and __cf_bm come from the client's jar for base as set by the login post.
  std::tie(s.Token, s.CFBM) = c.ExtractCookieFields(base);
  s.Origin = base;
  s.Password = std::string(password);
  s.LoginAt = clock::FormatDateTime(clock::Now());
  s.Message = std::string(TrimSpace(reply.Msg));

  // The home page is loaded with the new session's cookie. When it loads, the jar's token is read
  // again and replaces the pair only if it is non-blank.
  Page home = getHTML(c, ctx, base + "/Home/Index", agentRequestOptions(base, opts.UserAgent, s));
  if (!home.err && !home.body.empty()) {
    auto [token, cfbm] = c.ExtractCookieFields(base);
    if (!TrimSpace(token).empty()) {
      s.Token = token;
      s.CFBM = cfbm;
    }
  }
  // Read after the home page so it includes cookies that page set; because RawCookie outranks
  // Token in agentCookieHeader, later requests send this text.
  if (std::string raw = c.AllCookies(base); !TrimSpace(raw).empty()) s.RawCookie = raw;

  // Log lines name the uid masked and the token by its length only.
  if (Error err = verifyAgentSession(c, ctx, opts.UserAgent, s)) {
    applog::Systemf("api AgentLogin: 登录返回成功但会话不可用 uid={} token_len={} err={}", MaskSecret(s.UID),
                    s.Token.size(), err.message());
    // The session is returned along with the error, so the caller still holds it.
    return {std::move(s), Error::Wrap("登录接口返回成功，但会话立刻失效（" + err.message() +
                                          "）——通常是同一代理账号在别处登录被踢，或被站点风控；请关掉其它登录端后重试",
                                      err)};
  }
  applog::Systemf("api AgentLogin: 登录成功 uid={} token_len={}（验证码={}）", MaskSecret(s.UID), s.Token.size(), code);
  return s;
}

Result<AgentSession> AgentSessionFromCookie(const Client& c, const Context& ctx, std::string_view base_in,
                                            std::string_view cookie_in, const RequestOptions& opts) {
  const std::string base = trimBase(base_in);
  // Normalising comes before the emptiness check, so a cookie that normalises to nothing is
  // refused.
  const std::string cookie = normalizeCookieHeader(cookie_in);
  if (base.empty() || cookie.empty()) return Error::New("请填写站点地址和浏览器 Cookie");
  RequestOptions o = opts;
  // The pasted cookie replaces any cookie in the caller's options for this single check page.
  o.Cookie = cookie;
  Page p = getHTML(c, ctx, base + "/Home/Index", o);
  if (p.err) return p.err;
  std::string uid = uidFromPage(p.body);
  if (uid.empty()) {
    return Error::New("这条 Cookie 没取到 uid（可能已过期）：请在浏览器里重新登录代理后台后再复制 Cookie");
  }
  AgentSession s;
  s.UID = uid;
  s.LoginID = loginIDFromPage(p.body);
  // Token and __cf_bm are taken from the pasted text and stay empty when absent; Account and
  // Password are left empty.
  s.Token = cookieField(cookie, "token");
  s.CFBM = cookieField(cookie, "__cf_bm");
  s.RawCookie = cookie;
  // Setting BrowserCookie makes agentCookieHeader send the pasted text first on every later
  // request.
  s.BrowserCookie = cookie;
  s.Origin = base;
  s.LoginAt = clock::FormatDateTime(clock::Now());
  s.Message = "使用浏览器 Cookie";
  return s;
}

}  // namespace vo28::api
