#pragma once
// Per-user protection of secrets at rest (passwords, cookies, proxy texts, API keys).
// A protected value is "vo28p1:" followed by base64 of nonce, ciphertext and tag
// (AES-256-GCM under a random 32-byte key kept in a 0600 file of the user's own folder).
// A stored value without the prefix was written before protection and is read as it stands.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vo28::platform {

inline constexpr std::string_view kProtectedPrefix = "vo28p1:";

// The detail of every Reveal error: the stored value exists but cannot be read here (the key
// file was lost or replaced, the database came from another user or machine, the value was
// damaged). Readers find it with Error::As to carry on without the value.
struct UnreadableValue : ErrorDetail {};
bool IsUnreadable(const Error& err);

// Empty stays empty; everything else is encrypted.
Result<std::string> Protect(std::string_view plain);
// Unprotected values come back unchanged; protected ones are decrypted (an error when the
// key does not fit or the value was damaged).
Result<std::string> Reveal(std::string_view stored);
bool IsProtected(std::string_view stored);

// The key file in use (UserKeyDir()/data.key unless overridden).
std::filesystem::path KeyFilePath();
// Points the protection at another key file (tests, and a portable set-up).
void SetKeyFileForTesting(const std::filesystem::path& path);

}  // namespace vo28::platform
