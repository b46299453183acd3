/*
 * Imitates an agent back office on an HTTP server for tests. Pages hand out an RSA public key on
 * the paths set by SetKeyOnPages. The login post decrypts the password with the matching private
 * key, then checks a scripted captcha, the account and the password, and issues a token cookie.
 * The member and bet endpoints need that session and the uid, then answer through scripted
 * callbacks. Handlers share state under mu_.
 */
#include "kit/fake_agent.h"

#include <memory>
#include <random>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace vo28::testkit {

namespace {

std::string randomHex(int n) {
  // thread_local gives each handler thread its own generator, so none shares one unlocked.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(digits[rng() % 16]);
  return s;
}

std::string base64Decode(const std::string& in) {
  // The decoded text is never longer than its base64, so in.size() bytes suffice. Invalid input
  // yields an empty string.
  std::string out(in.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!in.empty() && in.back() == '=') --n;
  // A block ending "==" comes back from EVP_DecodeBlock as 3 bytes and is cut to 1.
  if (in.size() > 1 && in[in.size() - 2] == '=') --n;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string pageTarget(const httplib::Request& req) {
  // Only the ReturnUrl parameter is kept, so a key page can be named as
  // "/Member/Login?ReturnUrl=…" and must match exactly; other query parameters are dropped.
  if (req.has_param("ReturnUrl")) return req.path + "?ReturnUrl=" + req.get_param_value("ReturnUrl");
  return req.path;
}

}  // namespace

FakeAgentOffice::FakeAgentOffice(std::string account, std::string password)
    : account_(std::move(account)), password_(std::move(password)), uid_(randomHex(32)), login_id_("ag_" + account_) {
  // A fresh key per instance, freed in the destructor.
  pkey_ = EVP_RSA_gen(1024);

  auto page = [this](const httplib::Request& req, httplib::Response& res) {
    std::string target = pageTarget(req);
    std::string html = "<html><head><title>代理后台</title></head><body>";
    bool with_key = false;
    {
      std::lock_guard lk(mu_);
      for (const auto& p : key_pages_) with_key = with_key || p == target;
    }
    // A signed-in /Home/Index shows the member link carrying uid_ and login_id_, even if it is
    // also a key page.
    if (req.path == "/Home/Index" && sessionOK(req.get_header_value("Cookie"))) {
      html += "<a href=\"/Agent/Member?uid=" + uid_ + "&loginId=" + login_id_ + "\">会员</a>";
    } else if (with_key) {
      html += "<form><textarea class=\"hide\" id=\"pubkey\" rows=\"3\">\n" + PublicKeyPEM() + "\n</textarea></form>";
    } else {
      html += "<p>请登录</p>";
    }
    html += "</body></html>";
    res.set_header("Set-Cookie", std::string("__cf_bm=") + kCFBM + "; Path=/");
    res.set_content(html, "text/html; charset=utf-8");
  };
  Get("/", page);
  Get("/Home/Index", page);
  Get("/Member/Login", page);

  auto vcode = [](const httplib::Request&, httplib::Response& res) {
    // A PNG signature followed by text, 20 bytes; it is no real image.
    res.set_content(std::string("\x89PNG\r\n\x1a\nfake-captcha", 20), "image/png");
  };
  for (const char* p : {"/Free/VCode", "/Free/vcode", "/free/vcode", "/Member/VCode", "/member/vcode"}) {
    Get(p, vcode);
  }

  Post("/Member/AjaxLogin", [this](const httplib::Request& req, httplib::Response& res) {
    int n = ++login_posts_;
    httplib::Params form;
    httplib::detail::parse_query_text(req.body, form);
    auto get = [&](const char* k) {
      auto it = form.find(k);
      return it == form.end() ? std::string() : it->second;
    };
    std::string plain;
    {
      auto* pkey = static_cast<EVP_PKEY*>(pkey_);
      // An empty or undecodable cipher, or a failed decryption, leaves plain empty, and that never
      // equals a non-empty password. The first decrypt call only asks for the output size.
      std::string cipher = base64Decode(get("password"));
      std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pkey, nullptr),
                                                                     EVP_PKEY_CTX_free);
      std::size_t len = 0;
      if (!cipher.empty() && EVP_PKEY_decrypt_init(ctx.get()) > 0 &&
          EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
          EVP_PKEY_decrypt(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(cipher.data()),
                           cipher.size()) > 0) {
        plain.resize(len);
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                             reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) > 0) {
          plain.resize(len);
        } else {
          plain.clear();
        }
      }
    }
    nlohmann::ordered_json reply;
    std::lock_guard lk(mu_);
    last_password_ = plain;
    // Post n expects answer n-1 and the last answer repeats afterwards. With {"a","b"}, post 1
    // expects "a" and posts 2, 3 and later expect "b". An empty list expects an empty code.
    std::string expected = captcha_answers_.empty()
                               ? std::string()
                               : captcha_answers_[std::min<std::size_t>(n - 1, captcha_answers_.size() - 1)];
    // Checks run in order: lock message, then captcha, then account and password. The captcha
    // message carries the attempt number.
    if (!locked_msg_.empty()) {
      reply = {{"State", 0}, {"Msg", locked_msg_}};
    } else if (get("code") != expected) {
      reply = {{"State", 0}, {"Msg", "验证码不正确 第" + std::to_string(n) + "次"}};
    } else if (get("account") != account_ || plain != password_) {
      reply = {{"State", 0}, {"Msg", "账号或密码错误"}};
    } else {
      // Each success replaces the previous token, so a session holding an older token no longer
      // passes sessionOK.
      issued_token_ = randomHex(24);
      res.set_header("Set-Cookie", "token=" + issued_token_ + "; Path=/; HttpOnly");
      reply = {{"State", 1}, {"Msg", "登录成功"}};
      // The uid reaches the client in the login URL's query or in LoginInfo, or not at all.
      switch (uid_in_) {
        case UIDIn::UrlQuery:
          reply["Url"] = "/Home/Index?agentId=" + uid_ + "&x=1";
          break;
        case UIDIn::LoginInfo:
          reply["Url"] = "/Home/Index";
          reply["LoginInfo"] = {{"Id", uid_}, {"Name", login_id_}};
          break;
        case UIDIn::NotInReply:
          reply["Url"] = "/Home/Index";
          break;
      }
    }
    res.set_content(reply.dump(), "application/json; charset=utf-8");
  });

  auto data = [this](const httplib::Request& req, httplib::Response& res, bool bets) {
    (bets ? bet_posts_ : member_posts_)++;
    httplib::Params params;
    httplib::detail::parse_query_text(req.body, params);
    Form form(params.begin(), params.end());
    nlohmann::ordered_json reply;
    // Both counters count every post, including ones refused here.
    if (!sessionOK(req.get_header_value("Cookie")) || req.get_param_value("uid") != uid_) {
      reply = {{"State", -2}, {"Msg", "登录已失效，请重新登录"}};
    } else if (verify_state_.load() != 1) {
      reply = {{"State", verify_state_.load()}, {"Msg", "会话异常"}};
    } else {
      std::function<std::string(int)> members;
      std::function<std::string(const Form&)> betsFn;
      {
        std::lock_guard lk(mu_);
        members = members_reply_;
        betsFn = bets_reply_;
        // The callbacks are copied under the lock and called outside it. The bet form is recorded
        // only once the session and verify checks pass.
        if (bets) last_bet_form_ = form;
      }
      if (bets && betsFn) return res.set_content(betsFn(form), "application/json; charset=utf-8");
      if (!bets && members) {
        // A missing, non-numeric or non-positive page becomes 1, since atoi gives 0 for "abc".
        int page = form.count("page") ? std::atoi(form["page"].c_str()) : 1;
        return res.set_content(members(page <= 0 ? 1 : page), "application/json; charset=utf-8");
      }
      // With no callback set, the answer is an empty success.
      reply = {{"State", 1}, {"Msg", ""}, {"Rows", nlohmann::ordered_json::array()}, {"Total", 0}};
    }
    res.set_content(reply.dump(), "application/json; charset=utf-8");
  };
  Post("/Agent/LoadMember", [data](const httplib::Request& req, httplib::Response& res) { data(req, res, false); });
  Post("/Betlist/QueryBetingByCondiction",
       [data](const httplib::Request& req, httplib::Response& res) { data(req, res, true); });

  Start();
}

FakeAgentOffice::~FakeAgentOffice() {
  Stop();  // no handler may still use the key
  EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_));
}

bool FakeAgentOffice::sessionOK(const std::string& cookie) const {
  std::lock_guard lk(mu_);
  auto has = [&](const std::string& token) {
    // An empty token never matches, so after ExpireSession no cookie passes.
    return !token.empty() && cookie.find("token=" + token) != std::string::npos;
  };
  return has(issued_token_) || has(browser_token_);
}

void FakeAgentOffice::SetMembersReply(std::function<std::string(int)> fn) {
  std::lock_guard lk(mu_);
  members_reply_ = std::move(fn);
}

void FakeAgentOffice::SetBetsReply(std::function<std::string(const Form&)> fn) {
  std::lock_guard lk(mu_);
  bets_reply_ = std::move(fn);
}

void FakeAgentOffice::ExpireSession() {
  std::lock_guard lk(mu_);
  issued_token_.clear();
  browser_token_.clear();
}

FakeAgentOffice::Form FakeAgentOffice::LastBetForm() const {
  std::lock_guard lk(mu_);
  return last_bet_form_;
}

std::string FakeAgentOffice::IssuedToken() const {
  std::lock_guard lk(mu_);
  return issued_token_;
}

void FakeAgentOffice::SetCaptchaAnswers(std::vector<std::string> answers) {
  std::lock_guard lk(mu_);
  captcha_answers_ = std::move(answers);
}

void FakeAgentOffice::SetKeyOnPages(std::vector<std::string> paths) {
  std::lock_guard lk(mu_);
  key_pages_ = std::move(paths);
}

std::string FakeAgentOffice::LastDecryptedPassword() const {
  std::lock_guard lk(mu_);
  return last_password_;
}

std::string FakeAgentOffice::PublicKeyPEM() const {
  {
    std::lock_guard lk(mu_);
    // An override replaces the key shown on pages, while the login still decrypts with pkey_.
    if (!pem_override_.empty()) return pem_override_;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), static_cast<EVP_PKEY*>(pkey_));
  return bioText(bio.get());
}

std::string FakeAgentOffice::PrivateKeyPEM() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // Written without a cipher, so the PEM is unencrypted.
  PEM_write_bio_PrivateKey(bio.get(), static_cast<EVP_PKEY*>(pkey_), nullptr, nullptr, 0, nullptr, nullptr);
  return bioText(bio.get());
}

}  // namespace vo28::testkit
