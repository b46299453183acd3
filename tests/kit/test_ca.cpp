#include "kit/test_ca.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace vo28::testkit {
namespace {

// The serial counter is shared by every TestCA in the process and starts at 1000. It is atomic, so
// certificates made at the same time on different threads get different serials.
std::atomic<long> g_serial{1000};

void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  // A value that OpenSSL cannot parse throws, so the constructor never signs a certificate that is
  // missing an extension.
  if (!ext) throw std::runtime_error("x509 extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* makeCert(const char* cn, EVP_PKEY* key, X509* issuer) {
  X509* c = X509_new();
  // The value 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), g_serial++);
  // The certificate is valid from one hour in the past to 30 days ahead, so a clock that is a
  // little behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 3600L * 24 * 30);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // With no issuer, the issuer name is the certificate's own subject, which makes it self-signed.
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  return c;
}

}  // namespace

TestCA::TestCA(std::vector<std::string> extra_names) {
  ca_key_ = EVP_EC_gen("prime256v1");
  ca_cert_ = makeCert("vo28 test CA", ca_key_, nullptr);
  addExt(ca_cert_, ca_cert_, NID_basic_constraints, "critical,CA:TRUE");
  addExt(ca_cert_, ca_cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The CA's subject key identifier must exist here, because the server's keyid:always extension
  // below copies it from the issuer set in the context.
  addExt(ca_cert_, ca_cert_, NID_subject_key_identifier, "hash");
  X509_sign(ca_cert_, ca_key_, EVP_sha256());

  srv_key_ = EVP_EC_gen("prime256v1");
  srv_cert_ = makeCert("localhost", srv_key_, ca_cert_);
  std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
  for (const auto& n : extra_names) san += ",DNS:" + n;
  addExt(srv_cert_, ca_cert_, NID_subject_alt_name, san);
  addExt(srv_cert_, ca_cert_, NID_basic_constraints, "critical,CA:FALSE");
  addExt(srv_cert_, ca_cert_, NID_ext_key_usage, "serverAuth");
  addExt(srv_cert_, ca_cert_, NID_authority_key_identifier, "keyid:always");
  X509_sign(srv_cert_, ca_key_, EVP_sha256());

  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, ca_cert_);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data gives a pointer into the BIO's buffer, so the text is copied out before
  // BIO_free.
  ca_pem_.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);
}

TestCA::~TestCA() {
  X509_free(srv_cert_);
  EVP_PKEY_free(srv_key_);
  X509_free(ca_cert_);
  EVP_PKEY_free(ca_key_);
}

}  // namespace vo28::testkit
