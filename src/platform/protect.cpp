/*
 * Encrypts secret strings with AES-256-GCM under one per-user key and decrypts them again. The key
 * is loaded lazily under g_mu by loadKeyLocked, created from random bytes on first use and then
 * cached in g_key. Protect and Reveal copy the key out while holding the lock and run the cipher
 * outside it. A protected value is the prefix plus base64 of one buffer holding nonce, ciphertext
 * and tag. Reveal passes unprefixed values through unchanged and marks every failure with
 * UnreadableValue.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/paths.h"

namespace vo28::platform {

namespace fs = std::filesystem;

namespace {

// 32 bytes is the AES-256 key size, 12 the nonce length set through SET_IVLEN, and 16 the GCM tag
// placed after the ciphertext.
constexpr std::size_t kKeyLen = 32;
constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;

std::mutex g_mu;
std::optional<fs::path> g_key_path;
// Empty until the first successful load, and emptied again whenever the key path changes; both are
// read and written only under g_mu.
std::optional<std::array<unsigned char, kKeyLen>> g_key;

Error readKey(const fs::path& path, std::array<unsigned char, kKeyLen>& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::New("open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  // Refuses a key that is not a regular file or not owned by this user; O_NOFOLLOW has already
  // refused a symbolic link at the path.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return Error::New("数据保护密钥文件不属于当前用户: " + path.string());
  }
  auto n = ::read(fd, key.data(), kKeyLen);
  ::close(fd);
  // A short file or a failed read counts as damaged, since a partial key would decrypt nothing
  // stored earlier.
  if (n != static_cast<ssize_t>(kKeyLen)) return Error::New("数据保护密钥文件已损坏: " + path.string());
  return Error();
}

// Loads the key, creating it on first use; creation races with another process are settled
// by O_EXCL (the loser reads the winner's key).
Error loadKeyLocked() {
  if (g_key) return Error();
  fs::path path = g_key_path.value_or(UserKeyDir() / "data.key");
  std::array<unsigned char, kKeyLen> key{};
  // A missing file gets a fresh key written with O_EXCL. When another process creates it first,
  // open fails with EEXIST and the code falls through to read that key.
  if (!fs::exists(path)) {
    if (auto e = MakeDirs(path.parent_path())) return e;
    if (RAND_bytes(key.data(), kKeyLen) != 1) return Error::New("生成数据保护密钥失败");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      auto n = ::write(fd, key.data(), kKeyLen);
      bool ok = n == static_cast<ssize_t>(kKeyLen) && ::fsync(fd) == 0;
      ::close(fd);
      // The key is cached only once it is fully written and synced, so a key that never reached
      // the disk is never used.
      if (!ok) return Error::New("写入数据保护密钥失败: " + path.string());
      g_key = key;
      return Error();
    }
    if (errno != EEXIST) return Error::New("创建数据保护密钥失败: " + path.string() + ": " + std::strerror(errno));
  }
  if (auto e = readKey(path, key)) return e;
  g_key = key;
  return Error();
}

std::string base64Encode(const unsigned char* data, std::size_t len) {
  // Four characters per started group of three bytes, so a 29-byte buffer gives 4*10 = 40
  // characters.
  std::string out(4 * ((len + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(len));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::vector<unsigned char>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock counts '=' padding as decoded zero bytes, so the pad count is subtracted
  // afterwards. For example, 40 characters ending in one '=' give 30 - 1 = 29 bytes.
  std::vector<unsigned char> out(3 * text.size() / 4);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace

namespace {
Error unreadable(const Error& err) {
  return Error::Typed(err.message(), std::make_shared<UnreadableValue>(), err);
}
}  // namespace

bool IsUnreadable(const Error& err) { return err.As<UnreadableValue>() != nullptr; }

// A shorter input yields a shorter substring, which cannot equal the prefix.
bool IsProtected(std::string_view stored) { return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix; }

fs::path KeyFilePath() {
  std::lock_guard lk(g_mu);
  return g_key_path.value_or(UserKeyDir() / "data.key");
}

void SetKeyFileForTesting(const fs::path& path) {
  std::lock_guard lk(g_mu);
  g_key_path = path;
  // Dropping the cached key makes the next call load or create the key at the new path.
  g_key.reset();
}

Result<std::string> Protect(std::string_view plain) {
  // Empty input is returned without the prefix, so Reveal hands it back unchanged.
  if (plain.empty()) return std::string();
  std::array<unsigned char, kKeyLen> key{};
  {
    std::lock_guard lk(g_mu);
    if (auto e = loadKeyLocked()) return Error::Wrap("加密数据失败: " + e.message(), e);
    key = *g_key;
  }
  // In GCM the ciphertext has the plaintext's length, so the tag starts at kNonceLen +
  // plain.size(). A 5-byte secret takes 12 + 5 + 16 = 33 bytes.
  std::vector<unsigned char> buf(kNonceLen + plain.size() + kTagLen);
  if (RAND_bytes(buf.data(), kNonceLen) != 1) return Error::New("加密数据失败: 随机数不可用");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), buf.data()) == 1 &&
            EVP_EncryptUpdate(ctx, buf.data() + kNonceLen, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1;
  int fin = 0;
  ok = ok && EVP_EncryptFinal_ex(ctx, buf.data() + kNonceLen + len, &fin) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, buf.data() + kNonceLen + plain.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return Error::New("加密数据失败");
  return std::string(kProtectedPrefix) + base64Encode(buf.data(), buf.size());
}

Result<std::string> Reveal(std::string_view stored) {
  if (!IsProtected(stored)) return std::string(stored);
  auto raw = base64Decode(stored.substr(kProtectedPrefix.size()));
  // Anything shorter than nonce plus tag (28 bytes) cannot hold a value.
  if (!raw || raw->size() < kNonceLen + kTagLen) return unreadable(Error::New("解密数据失败: 格式错误"));
  std::array<unsigned char, kKeyLen> key{};
  {
    std::lock_guard lk(g_mu);
    if (auto e = loadKeyLocked()) return unreadable(Error::Wrap("解密数据失败: " + e.message(), e));
    key = *g_key;
  }
  const std::size_t clen = raw->size() - kNonceLen - kTagLen;
  std::string out(clen, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, fin = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), raw->data()) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, raw->data() + kNonceLen,
                              static_cast<int>(clen)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, raw->data() + kNonceLen + clen) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &fin) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return unreadable(Error::New("解密数据失败: 密钥不符或数据已损坏"));
  return out;
}

}  // namespace vo28::platform
