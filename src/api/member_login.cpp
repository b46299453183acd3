/*
 * Logs a member account into the site, with a process-wide captcha prompt hook guarded by a mutex
 * and an atomic interactive flag shared by every login. LoginWithAutoCaptcha drives the flow. It
 * tests a stored cookie through QueryResult, primes the cookie jar with PrimeSession and builds
 * the cookie header from the jar. It then loops: fetch an image with GetVCode, ask the hook for
 * the code, post it with AjaxLogin. The hook must be installed before a login that needs a
 * captcha, or the flow stops with an error. MemberLogout sends the id read from the login answer.
 */
#include "api/member_login.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "api/member_queries.h"
#include "api/site_url.h"
#include "applog/applog.h"
#include "core/format.h"

namespace vo28::api {

using namespace std::chrono_literals;

namespace {

// The hook is set from one thread and read from login threads. manualCaptchaHook hands out a copy,
// so the prompt runs without holding the lock.
std::mutex g_hookMu;
CaptchaHook g_hook;
std::atomic<bool> g_captchaInteractive{true};

// Tried in this order; a 404 or 405 on one path moves on to the next.
constexpr const char* kCaptchaPaths[] = {"/Free/VCode", "/Free/vcode", "/free/vcode", "/Member/VCode",
                                         "/member/vcode"};
constexpr int kVCodeAttempts = 3;

// The first `n` bytes of a text (cut on a character), with "..." when it was longer.
std::string excerpt(std::string_view s, std::size_t n) {
  if (s.size() <= n) return std::string(s);
  return std::string(CutUTF8(s, n)) + "...";
}

bool contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

}  // namespace

void SetManualCaptchaHook(CaptchaHook hook) {
  std::lock_guard lk(g_hookMu);
  g_hook = std::move(hook);
}

CaptchaHook manualCaptchaHook() {
  std::lock_guard lk(g_hookMu);
  return g_hook;
}

// Returning the previous value lets a caller restore it afterwards.
bool SetCaptchaInteractive(bool on) { return g_captchaInteractive.exchange(on); }
bool CaptchaInteractive() { return g_captchaInteractive.load(); }

Error PrimeSession(const Client& c, const Context& ctx, std::string_view base, const RequestOptions& opts) {
  const std::string root = trimBase(base);
  Error lastErr;
  for (const char* page : {"/", "/Home/Index", "/Member/Login"}) {
    const std::string url = root + page;
    // A URL that does not parse ends priming at once, without trying the other pages.
    if (auto u = ParseURL(url); u.err) return u.err;
    // Each page gets two attempts, and only the first retries: after a retriable network error
    // (with idle connections closed) or a 5xx, each after 300 ms. A 403 is logged with the
    // Cloudflare headers and skipped without a pause and without setting lastErr. Any status below
    // 500 other than 403, 404 included, counts as primed.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      Request req;
      req.url = url;
      applyDefaultHeaders(req, opts);
      req.header.Set("Accept", std::string(kAcceptPage));
      applyBrowserLikeHeaders(req);
      auto [actx, cancel] = WithTimeout(ctx, 10s);
      auto r = c.Do(actx, std::move(req));
      cancel();
      if (r.err) {
        applog::Errorf("api PrimeSession: attempt={}/2 url={} err={}", attempt, url, r.err.message());
        lastErr = r.err;
        if (attempt == 1 && isRetriableNetErr(r.err)) {
          c.closeIdleConnections();
          // SleepCtx reports false when ctx ends during the pause; its error is returned instead
          // of the last request error.
          if (!SleepCtx(ctx, 300ms)) return ctx.Err();
          continue;
        }
        break;
      }
      const int st = r.value.status;
      if (st >= 500) {
        const std::string line = statusLine(st);
        lastErr = Error::New("PrimeSession HTTP " + line);
        applog::Errorf("api PrimeSession: attempt={}/2 url={} status={}", attempt, url, line);
        if (attempt == 1) {
          if (!SleepCtx(ctx, 300ms)) return ctx.Err();
          continue;
        }
        break;
      }
      if (st == 403) {
        applog::Errorf("api PrimeSession: attempt={}/2 url={} status={} cf_mitigated={} cf_ray={}", attempt, url,
                       statusLine(st), Quote(r.value.header.Get("cf-mitigated")), Quote(r.value.header.Get("cf-ray")));
        continue;
      }
      return {};
    }
  }
  // Example: if all three pages answer 403, lastErr stays empty and the result is "PrimeSession
  // failed".
  return lastErr ? lastErr : Error::New("PrimeSession failed");
}

std::string vcodeBlockedMsg(std::string_view body, const Response& resp) {
  const std::string b = ToLowerASCII(body);
  const std::string mitigated = ToLowerASCII(TrimSpace(resp.header.Get("cf-mitigated")));
  const std::string server = ToLowerASCII(TrimSpace(resp.header.Get("Server")));
  // Checked from most to least specific: any cf-mitigated value or a challenge marker in the
  // lower-cased body wins over the server hints below.
  if (!mitigated.empty() || contains(b, "just a moment") || contains(b, "cf-chl")) {
    return "站点 CDN 人机校验拦截（HTTP 403 · Cloudflare Challenge）。先等 10~30 秒再点「连接」；若一直失败，请改用国内直连网络（关掉 VPN / 加速器）后再试。";
  }
  if (contains(b, "openresty") || contains(b, "nginx") || server == "cloudflare") {
    return "站点拒绝访问（HTTP 403）：当前网络出口 IP 很可能被站点限制了（用 VPN / 加速器 / 机房线路时最常见）。\n\n"
           "请先用浏览器打开该站点确认：浏览器也打不开 = 线路问题，请关掉 VPN / 换网络（家宽、手机热点）后再点「连接」；\n"
           "浏览器能打开但软件不能，或换不了网络时，请联系站点管理员把本机出口 IP 加白名单。";
  }
  return "站点拒绝访问（HTTP 403）。请先用浏览器打开该站点确认能否正常进入；若浏览器也打不开，属于网络/线路问题（VPN、加速器、机房 IP 常见），换个网络再试。";
}

Result<Response> getVCodeOnce(const Client& c, const Context& ctx, std::string_view url, const RequestOptions& opts) {
  Request req;
  req.url = std::string(url);
  applyDefaultHeaders(req, opts);
  applyBrowserLikeHeaders(req);
  auto [actx, cancel] = WithTimeout(ctx, 10s);
  auto r = c.Do(actx, std::move(req));
  cancel();
  return r;
}

Result<Response> GetVCode(const Client& c, const Context& ctx, std::string_view base, const RequestOptions& opts) {
  const std::string root = stripTrailingSlashes(base);
  Error lastErr;
  std::optional<Response> lastResp;
  for (const char* path : kCaptchaPaths) {
    const std::string url = root + path;
    // Each path gets up to three attempts. Retriable network errors wait 500 ms, then 1000 ms; a
    // non-retriable one moves to the next path. A 200 with an empty body is not an image and is
    // retried like other statuses.
    for (int attempt = 1; attempt <= kVCodeAttempts; ++attempt) {
      auto r = getVCodeOnce(c, ctx, url, opts);
      if (r.err) {
        applog::Errorf("api GetVCode: attempt={}/{} url={} err={} ua_len={} cookie_len={} referer={} origin={}", attempt,
                       kVCodeAttempts, url, r.err.message(), opts.UserAgent.size(), opts.Cookie.size(),
                       Quote(opts.Referer), Quote(opts.Origin));
        lastErr = r.err;
        // Stops at once when the caller's context is over, rather than trying further paths.
        if (ctx.Done()) return Result<Response>(ctx.Err());
        if (attempt < kVCodeAttempts && isRetriableNetErr(r.err)) {
          c.closeIdleConnections();
          if (!SleepCtx(ctx, attempt * 500ms)) return Result<Response>(ctx.Err());
          continue;
        }
        break;
      }
      const int st = r.value.status;
      if (st == 200 && !r.value.body.empty()) return r;
      const std::string line = statusLine(st);
      applog::Errorf("api GetVCode: attempt={}/{} url={} status={} body_len={} body_snip={} ua_len={} cookie_len={}",
                     attempt, kVCodeAttempts, url, line, r.value.body.size(), Quote(bodySnippet(r.value.body)),
                     opts.UserAgent.size(), opts.Cookie.size());
      lastErr = Error::New("GetVCode: HTTP " + line);
      lastResp = r.value;
      if (st == 403) {
        auto msg = "获取验证码失败：" + vcodeBlockedMsg(r.value.body, r.value);
        // A 403 ends the whole search. The answer, body included, comes back with the blocked
        // error carrying the operator text.
        return Result<Response>(std::move(r.value), NewBlockedError(403, std::move(msg)));
      }
      if (st == 404 || st == 405) break;
      if (attempt < kVCodeAttempts) {
        if (!SleepCtx(ctx, attempt * 500ms)) return Result<Response>(ctx.Err());
        continue;
      }
    }
  }
  Response last;
  // lastResp holds the latest answer that came, so a caller can still read its status and headers.
  if (lastResp) {
    last = std::move(*lastResp);
    last.body.clear();  // no image
  }
  return Result<Response>(std::move(last), lastErr ? lastErr : Error::New("GetVCode: unknown failure"));
}

Result<Response> AjaxLogin(const Client& c, const Context& ctx, std::string_view base, std::string_view account,
                           std::string_view password, std::string_view code, const RequestOptions& opts) {
  const std::string url = stripTrailingSlashes(base) + "/Member/AjaxLogin";
  if (auto u = ParseURL(url); u.err) return u.err;
  const auto sinceEpoch = ctx.Time().WallNow().time_since_epoch();
  // The `_` value is the fraction of the current wall-clock second: 12.3456789 s since the epoch
  // gives fracNanos 345678900 and "_=0.3456789000000000".
  const auto fracNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() % 1000000000;
  Request req;
  req.method = "POST";
  req.url = url + "?_=" + fmt::format("{:.16f}", static_cast<double>(fracNanos) / 1e9);
  req.body = EncodeForm({{"account", std::string(account)}, {"password", std::string(password)},
                         {"code", std::string(code)}});
  applyDefaultHeaders(req, opts);
  req.header.Set("Content-Type", std::string(kFormContentType));
  req.header.Set("X-Requested-With", "XMLHttpRequest");
  // Sent with the caller's ctx as it is; unlike the captcha and priming requests, no timeout is
  // added here.
  return c.Do(ctx, std::move(req));
}

Result<LoginOutcome> LoginWithAutoCaptcha(const Client& c, const Context& ctx, std::string_view base,
                                          std::string_view account, std::string_view password,
                                          std::string_view lotteryType, const RequestOptions& opts) {
  // 1. A stored cookie that still answers the quota query is reused as it is.
  if (!TrimSpace(opts.Cookie).empty()) {
    // The cookie test has an 8 s limit. Reuse needs no transport error, status 200 and
    // businessResponseOK on the body; otherwise the login goes on.
    auto [tctx, cancel] = WithTimeout(ctx, 8s);
    auto q = QueryResult(c, tctx, base, lotteryType, opts);
    cancel();
    if (!q.err && q.value.status == 200 && businessResponseOK(q.value.body)) {
      applog::Systemf("api LoginWithAutoCaptcha: 本地 Cookie 仍有效，直接复用会话（跳过登录与验证码）");
      return LoginOutcome{std::string(kCookieReuseOK), std::move(q.value)};
    }
  }

  // 2. Prime the session; a failure here still lets the captcha try its luck.
  (void)PrimeSession(c, ctx, base, opts);

  // 3. The cookie of the captcha and login requests.
  RequestOptions o = opts;
  // Only an empty stored cookie is replaced by one built from the jar's fields. A stored cookie
  // that failed the test above is still sent as it is.
  if (TrimSpace(opts.Cookie).empty()) {
    auto [token, cfbm] = c.ExtractCookieFields(base);
    o.Cookie = CookieHeader(token, cfbm);
    applog::Systemf("api LoginWithAutoCaptcha: prime cookie_len={}", o.Cookie.size());
  }

  // 4. Without the window's prompt nobody can type the code.
  auto hook = manualCaptchaHook();
  // Checked after priming, so a missing hook still leaves the jar primed.
  if (!hook) return Error::New("界面未就绪，无法弹出验证码输入框；请稍后重试或重启软件");

  // 5. Up to three captcha passes.
  Error lastErr;
  std::string reason;
  // Each pass fetches a fresh image. A GetVCode failure ends the loop, since GetVCode already
  // retries. An empty trimmed answer from the hook counts as a cancel.
  for (int pass = 1; pass <= 3; ++pass) {
    auto img = GetVCode(c, ctx, base, o);
    if (img.err) {
      applog::Systemf("api LoginWithAutoCaptcha: 手动模式取验证码失败 第{}轮 err={}", pass, img.err.message());
      lastErr = img.err;
      break;
    }
    const std::string code(TrimSpace(hook(img.value.body)));
    if (code.empty()) {
      applog::Systemf("api LoginWithAutoCaptcha: 用户取消手动输入（第{}轮）", pass);
      lastErr = Error::New("已取消手动输入验证码");
      break;
    }
    applog::Systemf("api LoginWithAutoCaptcha: 使用手动输入的验证码 {}（第{}轮）", Quote(code), pass);
    auto login = AjaxLogin(c, ctx, base, account, password, code, o);
    if (!login.err && login.value.status == 200 && LoginSuccess(login.value.body)) {
      return LoginOutcome{code, std::move(login.value)};
    }
    const std::string& body = login.value.body;
    // Status 0 means no answer came; it is logged as "nil".
    const bool answered = login.value.status != 0;
    applog::Systemf("api LoginWithAutoCaptcha: 手动验证码登录未通过（第{}轮）err={} status={} body={}", pass,
                    login.err.message(), answered ? std::to_string(login.value.status) : std::string("nil"),
                    excerpt(body, 160));
    reason = excerpt(body, 120);
    // When the site answered, login.err is empty and the body excerpt becomes the reason.
    lastErr = login.err;
    if (ctx.Done()) break;
    // A wrong password or a locked or disabled account will not pass with another code, so no
    // further captcha is asked.
    if ((contains(body, "密码") && (contains(body, "不正确") || contains(body, "错误"))) || contains(body, "锁定") ||
        contains(body, "禁用")) {
      break;
    }
  }

  // 6. The reason the operator sees; a site block stays recognisable as the cause.
  std::string why(TrimSpace(reason));
  // With no body text, the error message stands in: a cancel on the first pass shows "已取消手动输入验证码".
  if (why.empty()) why = lastErr.message();
  std::string msg = "手动输入验证码后仍未登录成功。站点返回：" + why;
  if (lastErr) return Error::Wrap(std::move(msg), lastErr);
  return Error::New(std::move(msg));
}

Result<Response> MemberLogout(const Client& c, const Context& ctx, std::string_view base, std::string_view logoutID,
                              const RequestOptions& opts) {
  // The id is trimmed and sent as the GET query "?id=...". A blank id sends nothing.
  auto id = TrimSpace(logoutID);
  if (id.empty()) return Error::New("member logout id empty");
  const std::string url = stripTrailingSlashes(base) + "/Member/Logout";
  if (auto u = ParseURL(url); u.err) return u.err;
  Request req;
  req.url = url + "?" + EncodeForm({{"id", std::string(id)}});
  applyDefaultHeaders(req, opts);
  return c.Do(ctx, std::move(req));
}

}  // namespace vo28::api
