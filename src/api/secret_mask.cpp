/*
 * Shortens a secret for logs, so "abcdefghij" shows as "abcd...ghij".
 */
#include "api/secret_mask.h"

namespace vo28::api {

std::string MaskSecret(std::string_view s) {
  if (s.empty()) return "(empty)";
  if (s.size() <= 8) return "****";
  return std::string(s.substr(0, 4)) + "..." + std::string(s.substr(s.size() - 4));
}

}  // namespace vo28::api
