#pragma once
// A fake agent back office on loopback. It holds an RSA key pair, shows the public key in the
// login page's <textarea id="pubkey">, serves a captcha image, decrypts the posted password
// with its private key and checks it, and answers the member-list and bet-query posts only for
// the session cookie it handed out at login (or a browser cookie it was told to accept).

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kit/fake_calls.h"

namespace vo28::testkit {

class FakeAgentOffice : public LoopbackServer {
 public:
  // How a successful login reply tells the uid.
  enum class UIDIn { UrlQuery, LoginInfo, NotInReply };

  FakeAgentOffice(std::string account, std::string password);
  ~FakeAgentOffice() override;

  // The agent's uid (32 lower-case hex digits) and login id.
  const std::string& UID() const { return uid_; }
  const std::string& LoginID() const { return login_id_; }
  // The session token handed out by a successful login; the __cf_bm set by the pages.
  std::string IssuedToken() const;
  static constexpr const char* kCFBM = "cfbm-fake-value";

  // Scripting (set before the client runs).
  void SetCaptchaAnswers(std::vector<std::string> answers);  // the code expected in attempt n
  void SetKeyOnPages(std::vector<std::string> paths);         // which pages carry the pubkey
  void SetUIDIn(UIDIn where) { uid_in_ = where; }
  void SetLockedMessage(std::string msg) { locked_msg_ = std::move(msg); }  // answer to any login
  void SetVerifyState(int state) { verify_state_ = state; }  // State of the member list (1 default)
  void SetPublicKeyPEM(std::string pem) { pem_override_ = std::move(pem); }  // replace the shown key
  void AcceptBrowserCookieToken(std::string token) { browser_token_ = std::move(token); }

  // The member-list answer for page n of a valid session (default: State 1 and no rows), and
  // the bet-query answer for the posted form (default: State 1 and no rows).
  using Form = std::map<std::string, std::string>;
  void SetMembersReply(std::function<std::string(int page)> fn);
  void SetBetsReply(std::function<std::string(const Form& form)> fn);
  // The issued session token is no longer accepted (a session that ran out on the site).
  void ExpireSession();
  int MemberPosts() const { return member_posts_.load(); }
  int BetPosts() const { return bet_posts_.load(); }
  Form LastBetForm() const;

  // What the last login post carried, the password decrypted with the private key.
  std::string LastDecryptedPassword() const;
  int LoginPosts() const { return login_posts_.load(); }

  // The private key's PEM (PKCS#8), for tests that decrypt on their own.
  std::string PrivateKeyPEM() const;
  std::string PublicKeyPEM() const;

 private:
  bool sessionOK(const std::string& cookie_header) const;

  std::string account_, password_, uid_, login_id_;
  void* pkey_ = nullptr;  // EVP_PKEY*
  mutable std::mutex mu_;
  std::vector<std::string> captcha_answers_{"1234"};
  std::vector<std::string> key_pages_{"/Member/Login"};
  UIDIn uid_in_ = UIDIn::UrlQuery;
  std::string locked_msg_;
  std::atomic<int> verify_state_{1};
  std::string pem_override_;
  std::string browser_token_;
  std::string issued_token_;
  std::string last_password_;
  std::atomic<int> login_posts_{0};
  std::atomic<int> member_posts_{0};
  std::atomic<int> bet_posts_{0};
  std::function<std::string(int)> members_reply_;
  std::function<std::string(const Form&)> bets_reply_;
  Form last_bet_form_;
};

}  // namespace vo28::testkit
