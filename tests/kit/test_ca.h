#pragma once
// A certificate authority made at test time, and a server certificate signed by it for
// 127.0.0.1, ::1 and localhost (plus any names asked for).

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace vo28::testkit {

class TestCA {
 public:
  explicit TestCA(std::vector<std::string> extra_names = {});
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  const std::string& CaPEM() const { return ca_pem_; }
  // The server certificate and key (owned by the CA object).
  X509* ServerCert() const { return srv_cert_; }
  EVP_PKEY* ServerKey() const { return srv_key_; }

 private:
  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* srv_key_ = nullptr;
  X509* srv_cert_ = nullptr;
  std::string ca_pem_;
};

}  // namespace vo28::testkit
