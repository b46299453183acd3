/*
 * Turns the back office's text into session data and back. It handles JSON for AgentSession and
 * the login and state replies through the jsonm helpers, regex searches for the uid and login id
 * in pages and URLs, and cookie lookups. It also encrypts the login password with an RSA key
 * through OpenSSL. The three shared RE2 patterns are compiled once on first use, while the pubkey
 * pattern is compiled per call. Apart from those patterns, nothing is kept between calls.
 */
#include "api/agent_session.h"

#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <re2/re2.h>

#include "api/json_members.h"
#include "api/query_values.h"
#include "core/format.h"

namespace vo28::api {

namespace {

using jsonm::Json;

// Unanchored: finds the first run of 32 hex digits anywhere, and a longer hex run matches on its
// first 32 digits.
const RE2& hex32Re() {
  static const RE2 re("([0-9a-fA-F]{32})");
  return re;
}
const RE2& uidParamRe() {
  static const RE2 re("uid=([0-9a-fA-F]{32})");
  return re;
}
// The captured id stops at the first character outside letters, digits and _.@-.
const RE2& loginIDRe() {
  static const RE2 re("loginId=([A-Za-z0-9_.@-]+)");
  return re;
}

std::string firstMatch(const RE2& re, std::string_view text) {
  std::string m;
  if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &m)) return m;
  return {};
}

std::string opensslError() {
  // The whole thread error queue is drained, so stale entries cannot show up in a later report.
  unsigned long code = ERR_get_error();
  std::string text;
  while (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text = buf;  // the last queued error is the innermost cause
    code = ERR_get_error();
  }
  return text.empty() ? "unknown error" : text;
}

// The first value of `key` in the query of `url`.
bool urlQueryValue(std::string_view url, std::string_view key, std::string& value) {
  // lower_bound finds the first entry not before key; the exact-case key check rejects the next
  // larger key when key is absent.
  auto values = ParseQueryValues(QueryOf(url));
  auto it = values.lower_bound(std::string(key));
  if (it == values.end() || it->first != key) return false;
  value = it->second;
  return true;
}

bool hasNoControlChars(std::string_view url) {
  for (unsigned char c : url) {
    // Bytes below 0x20 and DEL reject the URL; bytes above 0x7f are allowed.
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

// RawCookie and BrowserCookie are left out when empty; every other field is always written, the
// password in clear text.
std::string MarshalAgentSession(const AgentSession& s) {
  Json j = Json::object();
  j["uid"] = s.UID;
  j["login_id"] = s.LoginID;
  j["token"] = s.Token;
  j["cfbm"] = s.CFBM;
  if (!s.RawCookie.empty()) j["raw_cookie"] = s.RawCookie;
  if (!s.BrowserCookie.empty()) j["browser_cookie"] = s.BrowserCookie;
  j["origin"] = s.Origin;
  j["account"] = s.Account;
  j["password"] = s.Password;
  j["login_at"] = s.LoginAt;
  j["message"] = s.Message;
  return jsonm::Dump(j);
}

Result<AgentSession> ParseAgentSession(std::string_view text) {
  auto parsed = jsonm::Parse(text);
  if (parsed.err) return parsed.err;
  AgentSession s;
  using jsonm::Str;
  Error err = jsonm::ReadObject(parsed.value, "AgentSession",
                                {{"uid", Str(s.UID, "AgentSession.uid")},
                                 {"login_id", Str(s.LoginID, "AgentSession.login_id")},
                                 {"token", Str(s.Token, "AgentSession.token")},
                                 {"cfbm", Str(s.CFBM, "AgentSession.cfbm")},
                                 {"raw_cookie", Str(s.RawCookie, "AgentSession.raw_cookie")},
                                 {"browser_cookie", Str(s.BrowserCookie, "AgentSession.browser_cookie")},
                                 {"origin", Str(s.Origin, "AgentSession.origin")},
                                 {"account", Str(s.Account, "AgentSession.account")},
                                 {"password", Str(s.Password, "AgentSession.password")},
                                 {"login_at", Str(s.LoginAt, "AgentSession.login_at")},
                                 {"message", Str(s.Message, "AgentSession.message")}});
  if (err) return err;
  return s;
}

Error DecodeAgentLoginResponse(std::string_view body, AgentLoginResponse& r) {
  auto parsed = jsonm::Parse(body);
  if (parsed.err) return parsed.err;
  return jsonm::ReadObject(parsed.value, "AgentLoginResponse",
                           {{"State", jsonm::Int(r.State, "AgentLoginResponse.State")},
                            {"Msg", jsonm::Str(r.Msg, "AgentLoginResponse.Msg")},
                            {"Url", jsonm::Str(r.Url, "AgentLoginResponse.Url")},
                            {"LoginInfo", jsonm::Raw(r.Info)}});
}

AgentStateMsg AgentStateMessage(std::string_view body) {
  auto parsed = jsonm::Parse(body);
  if (parsed.err) return {};
  AgentStateMsg r;
  Error err = jsonm::ReadObject(parsed.value, "AgentState",
                                {{"State", jsonm::Int(r.State, "AgentState.State")},
                                 {"Msg", jsonm::Str(r.Msg, "AgentState.Msg")}});
  // A decode or shape error gives State 0, which AgentStateNeedsRelogin treats as a lost session.
  if (err) return {};
  r.Msg = std::string(TrimSpace(r.Msg));
  return r;
}

bool AgentStateNeedsRelogin(std::int64_t state, std::string_view msg) {
  if (state == 0 || state == -2) return true;
  // Lower-casing lets "ReLogin" match; ASCII lowering leaves the Chinese phrases as they are.
  std::string m = ToLowerASCII(TrimSpace(msg));
  return m.find("重新登陆") != std::string::npos || m.find("重新登录") != std::string::npos ||
         m.find("relogin") != std::string::npos;
}

std::string cookieField(std::string_view cookie, std::string_view name) {
  // Splits on ';', trims each part and compares the name ignoring case, and the first match wins.
  // Parts without '=' are skipped. Example: "a=1; Token = xyz ;b" with name "token" gives "xyz".
  while (true) {
    auto semi = cookie.find(';');
    std::string_view part = TrimSpace(cookie.substr(0, semi));
    if (auto eq = part.find('='); eq != std::string_view::npos) {
      if (EqualFoldASCII(TrimSpace(part.substr(0, eq)), name)) return std::string(TrimSpace(part.substr(eq + 1)));
    }
    if (semi == std::string_view::npos) return {};
    cookie = cookie.substr(semi + 1);
  }
}

std::string findPubKeyTextArea(std::string_view page) {
  // Compiled on each use: only the login pages need it, a few times per login.
  RE2 re("(?s)<textarea[^>]*\\sid=\"pubkey\"[^>]*>(.*?)</textarea>");
  std::string content;
  if (!RE2::PartialMatch(re2::StringPiece(page.data(), page.size()), re, &content)) return {};
  return std::string(TrimSpace(content));
}

Result<std::string> rsaEncryptPassword(std::string_view pem_key, std::string_view password) {
  std::string_view key = TrimSpace(pem_key);
  // The memory BIO reads the trimmed key in place, so key's buffer must outlive bio.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(key.data(), static_cast<int>(key.size())), BIO_free);
  if (!bio) return Error::New("公钥解析失败");
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long der_len = 0;
  // Reads the first PEM block of any type; name and header are freed unused, and the DER is
  // decoded as a SubjectPublicKeyInfo. Clearing the queue keeps a failed parse from leaving
  // entries behind.
  if (PEM_read_bio(bio.get(), &name, &header, &der, &der_len) != 1) {
    ERR_clear_error();
    return Error::New("公钥解析失败");
  }
  OPENSSL_free(name);
  OPENSSL_free(header);
  const unsigned char* p = der;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(d2i_PUBKEY(nullptr, &p, der_len), EVP_PKEY_free);
  // d2i_PUBKEY has copied what it needs, so der is freed at once.
  OPENSSL_free(der);
  if (!pkey) return Error::New("公钥格式异常: " + opensslError());
  if (!EVP_PKEY_is_a(pkey.get(), "RSA")) return Error::New("不是 RSA 公钥");

  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                                 EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return Error::New("crypto/rsa: " + opensslError());
  }
  const auto* in = reinterpret_cast<const unsigned char*>(password.data());
  // PKCS#1 v1.5 leaves room for at most k-11 bytes of message.
  const std::size_t k = static_cast<std::size_t>(EVP_PKEY_get_size(pkey.get()));
  // Example: a 2048-bit key gives k=256, so at most 245 password bytes. The k<11 test keeps k-11
  // from wrapping around.
  if (k < 11 || password.size() > k - 11) return Error::New("crypto/rsa: message too long for RSA key size");
  std::size_t out_len = 0;
  // The first call, with no output buffer, only reports the size needed; the second call writes
  // the ciphertext and sets its real length, hence the resize.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, in, password.size()) <= 0) {
    return Error::New("crypto/rsa: " + opensslError());
  }
  std::vector<unsigned char> out(out_len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, in, password.size()) <= 0) {
    return Error::New("crypto/rsa: " + opensslError());
  }
  out.resize(out_len);
  // Base64 needs 4·ceil(n/3) characters plus the NUL EVP_EncodeBlock writes, e.g. 256 bytes give
  // 344+1. The resize to n drops the NUL; no line breaks are emitted.
  std::string b64(4 * ((out.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), out.data(), static_cast<int>(out.size()));
  b64.resize(static_cast<std::size_t>(n));
  return b64;
}

std::string parseAgentUID(const AgentLoginResponse& r) {
  // A URL with control bytes skips the query lookup. The keys are tried in order, and the first
  // non-blank value wins.
  if (hasNoControlChars(r.Url)) {
    for (std::string_view key : {"uid", "agentId", "agentid"}) {
      std::string v;
      if (urlQueryValue(r.Url, key, v)) {
        std::string t(TrimSpace(v));
        if (!t.empty()) return t;
      }
    }
  }
  if (!r.Info.empty()) {
    if (auto m = firstMatch(hex32Re(), r.Info); !m.empty()) return m;
  }
  return firstMatch(hex32Re(), r.Url);
}

std::string uidFromPage(std::string_view page) {
  // The "uid=" form is preferred so that other hex runs on the page do not win; the result is
  // lower-cased.
  std::string m = firstMatch(uidParamRe(), page);
  if (m.empty()) m = firstMatch(hex32Re(), page);
  return ToLowerASCII(m);
}

std::string loginIDFromPage(std::string_view page) { return firstMatch(loginIDRe(), page); }

}  // namespace vo28::api
