/*
 * Installs the member site's paths on a FakeSite with itself as their owner. on() wraps each path
 * so that a queued Answer for it is used before the normal handler. The switch fields under mu_
 * choose the failure answers, while the public fields set the credentials, captcha, image and game
 * type the handlers read. A good login sets the cookie token=kLiveToken. The quota post and the
 * bet-list posts answer with the login page unless the request's Cookie carries it. The
 * destructor's Forget removes every path and waits out running calls.
 */
#pragma once
// The member-site side of the fake site: every path of the login, quota, current issue, draw
// results, bet lists, place-bet page, odds and confirm bet, answering in the site's shapes,
// with switches for the failure answers and per-path queues of scripted answers that take
// precedence over the normal answer (for retries: 403, 5xx, 404 ...).
//
// Header-only so that it joins the kit without changing its build.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/fake_site.h"

namespace vo28::testkit {

class FakeMemberSite {
 public:
  // The content type is applied only when the headers do not already set Content-Type.
  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "application/json";
  };

  // The quota answer: a live quota, the login page, an expired-session JSON, or a 502.
  enum class Quota { Live, LoginPage, Expired, ServerError };
  // The confirm-bet answer. Each value maps to one fixed reply in install().
  enum class Confirm { Success, OddsChanged, Refused, Empty, LoginPage, Expired, ServerError };
  // Whether the odds post answers with an array of items or with an object of codes under "data".
  enum class Odds { Array, NestedObject };

  // Account credentials and the captcha the operator is expected to type.
  std::string account = "member01";
  std::string password = "secret";
  std::string captcha = "4821";
  // Login switches: a locked account, a login that insists on a password change.
  bool locked = false;
  bool mustChangePassword = false;
  // What the captcha image is.
  std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + "fake-captcha";
  std::string gameType = "ga";

  // install() runs here, so every path answers as soon as construction ends.
  explicit FakeMemberSite(FakeSite& site) : site_(site) { install(); }
  // The site's workers may still be answering: the handlers go, and the ones running end,
  // before anything they use does.
  ~FakeMemberSite() { site_.Forget(this); }
  FakeMemberSite(const FakeMemberSite&) = delete;
  FakeMemberSite& operator=(const FakeMemberSite&) = delete;

  std::string URL() const { return site_.URL(); }
  FakeSite& Site() { return site_; }

  // Answers for `path` used, in order, before the normal answer.
  void Queue(const std::string& path, Answer a) {
    std::lock_guard lk(mu_);
    // Each path keeps its own queue, used first in first out.
    queued_[path].push_back(std::move(a));
  }
  void SetQuota(Quota q) {
    std::lock_guard lk(mu_);
    quota_ = q;
  }
  void SetConfirm(Confirm c) {
    std::lock_guard lk(mu_);
    confirm_ = c;
  }
  void SetOdds(Odds o) {
    std::lock_guard lk(mu_);
    odds_ = o;
  }
  // The current-issue answer body.
  void SetCurrentInstall(std::string body) {
    std::lock_guard lk(mu_);
    currentInstall_ = std::move(body);
  }

  // The token the login hands out (also the one a stored cookie must carry to be live).
  static constexpr const char* kLiveToken = "tok-live-1";

 private:
  static constexpr const char* kLoginPage =
      "<!DOCTYPE html><html><head><title>会员登录</title></head><body><form action=\"/Member/AjaxLogin\"></form></body></html>";

  // Takes the queued answer under the lock but writes it outside. false means nothing is queued
  // and the normal handler runs.
  bool takeQueued(const std::string& path, httplib::Response& res) {
    Answer a;
    {
      std::lock_guard lk(mu_);
      auto it = queued_.find(path);
      if (it == queued_.end() || it->second.empty()) return false;
      a = std::move(it->second.front());
      it->second.pop_front();
    }
    write(res, a);
    return true;
  }

  static void write(httplib::Response& res, const Answer& a) {
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    res.body = a.body;
    if (!res.has_header("Content-Type")) res.set_header("Content-Type", a.contentType);
  }
  // A JSON answer, status 200 unless given.
  static void json(httplib::Response& res, std::string body, int status = 200) { write(res, {status, std::move(body), {}}); }
  static void html(httplib::Response& res, std::string body, int status = 200) {
    write(res, {status, std::move(body), {}, "text/html; charset=utf-8"});
  }

  static bool hasLiveToken(const httplib::Request& req) {
    // Looks for a substring of the whole Cookie header. "a=1; token=tok-live-1" counts as live,
    // and "token=tok-prime" does not.
    return req.get_header_value("Cookie").find(std::string("token=") + kLiveToken) != std::string::npos;
  }

  // A handler that first serves the queued answers of its path.
  void on(const std::string& path, FakeSite::Handler h) {
    // Passing this as the owner lets the destructor's Forget(this) remove every path installed
    // here.
    site_.On(
        path,
        [this, path, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
          if (takeQueued(path, res)) return;
          h(req, res);
        },
        this);
  }

  void install() {
    // The entry pages set a starting token cookie that is not the live one, together with a
    // __cf_bm cookie.
    for (const char* page : {"/", "/Home/Index", "/Member/Login"}) {
      on(page, [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "token=tok-prime; Path=/; HttpOnly");
        res.set_header("Set-Cookie", "__cf_bm=bm-prime; Path=/");
        html(res, kLoginPage);
      });
    }
    on("/Free/VCode", [this](const httplib::Request&, httplib::Response& res) {
      write(res, {200, image, {}, "image/png"});
    });
    // Paths that differ only in case or folder answer 404, so only /Free/VCode gives the image.
    for (const char* other : {"/Free/vcode", "/free/vcode", "/Member/VCode", "/member/vcode"}) {
      on(other, [](const httplib::Request&, httplib::Response& res) { html(res, "not found", 404); });
    }
    on("/Member/AjaxLogin", [this](const httplib::Request& req, httplib::Response& res) {
      // The checks run in this order: locked, then captcha, then credentials. A wrong captcha
      // together with a wrong password gives the captcha message.
      if (locked) return json(res, R"({"State":0,"Msg":"账号已被锁定，请联系上级"})");
      if (req.get_param_value("code") != captcha) return json(res, R"({"State":0,"Msg":"验证码错误，请重新输入"})");
      if (req.get_param_value("account") != account || req.get_param_value("password") != password) {
        return json(res, R"({"State":0,"Msg":"账号或密码错误"})");
      }
      // The live cookie is set before the password-change branch, so that answer carries it too.
      res.set_header("Set-Cookie", std::string("token=") + kLiveToken + "; Path=/; HttpOnly");
      if (mustChangePassword) return json(res, R"({"State":1,"Url":"/Member/ChangePassword","Msg":"请修改密码"})");
      json(res, R"({"State":1,"Msg":"登录成功","data":{"MemberId":1024}})");
    });
    on("/Member/Logout", [](const httplib::Request&, httplib::Response& res) { json(res, R"({"State":1})"); });
    on("/PlaceBet/QueryResult", [this](const httplib::Request& req, httplib::Response& res) {
      Quota q;
      {
        std::lock_guard lk(mu_);
        q = quota_;
      }
      // ServerError wins even without a token. A missing token gives the login page with status
      // 200 before Expired is considered.
      if (q == Quota::ServerError) return html(res, "<html>502 Bad Gateway</html>", 502);
      if (q == Quota::LoginPage || !hasLiveToken(req)) return html(res, kLoginPage);
      if (q == Quota::Expired) return json(res, R"({"State":-2,"Msg":"登录已过期"})");
      json(res, R"({"State":1,"Msg":"","Data":{"Quota":1000.5,"UnSettled":20}})");
    });
    on("/PlaceBet/GetCurrentInstall", [this](const httplib::Request&, httplib::Response& res) {
      // Written under the lock, so a concurrent SetCurrentInstall cannot change the body mid-copy.
      std::lock_guard lk(mu_);
      json(res, currentInstall_);
    });
    on("/ResultHistory/Lotteryresult", [](const httplib::Request& req, httplib::Response& res) {
      // OpenTime is the lotteryTime parameter with " 12:00:00" appended. A missing parameter
      // leaves just " 12:00:00".
      json(res, R"({"State":1,"Rows":[{"Installments":"3301233","OpenResult":"1,2,3","OpenTime":")" +
                    req.get_param_value("lotteryTime") + R"( 12:00:00"}]})");
    });
    for (const char* page : {"/BettingList/CheckedBetting", "/BettingList/UncheckBetList"}) {
      on(page, [](const httplib::Request&, httplib::Response& res) {
        // The list pages set a cookie but check no token.
        res.set_header("Set-Cookie", "listSeen=1; Path=/");
        html(res, "<html>list</html>");
      });
    }
    for (const char* post : {"/BettingList/getBetChecked", "/BettingList/getUncheckBetList",
                             "/BettingList/HistoryBetLists"}) {
      on(post, [](const httplib::Request& req, httplib::Response& res) {
        // These posts need the live token; otherwise they answer with the login page and status
        // 200.
        if (!hasLiveToken(req)) return html(res, kLoginPage);
        json(res, R"({"State":1,"total":0,"Rows":[]})");
      });
    }
    on("/PlaceBet/Index", [this](const httplib::Request& req, httplib::Response& res) {
      // Echoes the pk query parameter into a cookie, so a missing parameter gives "pk=; Path=/".
      res.set_header("Set-Cookie", "pk=" + req.get_param_value("pk") + "; Path=/");
      // gameType is read at answer time and placed in the page script.
      html(res, "<html><script>var lotteryType='JND282'; var hk6GameType = '" + gameType + "';</script></html>");
    });
    on("/PlaceBet/Loaddata", [this](const httplib::Request& req, httplib::Response& res) {
      Odds o;
      {
        std::lock_guard lk(mu_);
        o = odds_;
      }
      // The array mixes numeric and string odds, and only its first item has NameCN. The object
      // form keeps a non-odds "total" key among the codes.
      if (o == Odds::Array) {
        return json(res, R"([{"KeyCode":"DX1","Odds":1.98,"NameCN":"大"},{"KeyCode":"DX2","Odds":"1.97"},)"
                         R"({"KeyCode":"ZH7","Odds":4.2}])");
      }
      json(res, R"({"State":1,"data":{"HZ14":13.5,"HZ1":800,"DS3":1.99,"total":3}})");
    });
    on("/PlaceBet/Confirmbet", [this](const httplib::Request&, httplib::Response& res) {
      Confirm c;
      {
        std::lock_guard lk(mu_);
        c = confirm_;
      }
      switch (c) {
        case Confirm::Success:
          return json(res, R"({"succeed":1,"msg":"投注成功","betList":[{"Odds":2.05},{"Odds":"1.97"}]})");
        case Confirm::OddsChanged: return json(res, R"({"succeed":5,"msg":"赔率已变动，请确认"})");
        case Confirm::Refused: return json(res, R"({"succeed":0,"msg":"投注未成功：额度不足"})");
        // Status 200 with an empty body, typed as JSON.
        case Confirm::Empty: return json(res, "");
        case Confirm::LoginPage: return html(res, kLoginPage);
        case Confirm::Expired: return json(res, R"({"State":-2,"Msg":"登录已过期"})");
        case Confirm::ServerError: return html(res, "<html>503</html>", 503);
      }
    });
  }

  FakeSite& site_;
  std::mutex mu_;
  std::map<std::string, std::deque<Answer>> queued_;
  Quota quota_ = Quota::Live;
  Confirm confirm_ = Confirm::Success;
  Odds odds_ = Odds::Array;
  // The default current-issue body, until SetCurrentInstall replaces it.
  std::string currentInstall_ =
      R"({"Installments":"3301234","State":1,"CloseTimeStamp":45,"OpenTimeStamp":60,"PreLotteryResult":"1,2,3",)"
      R"("PreInstallments":3301233,"TemplateCode":"JND"})";
};

}  // namespace vo28::testkit
