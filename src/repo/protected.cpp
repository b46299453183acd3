#include "repo/protected.h"

#include "platform/protect.h"

namespace vo28::repo {

Result<std::string> protectValue(std::string_view plain) {
  // A value that is already protected under this user's key (a stored column copied back by
  // a writer) is kept as it is: protecting it again would make the next read yield the
  // protected text in place of the secret. A text that only looks protected is protected.
  if (platform::IsProtected(plain) && platform::Reveal(plain).ok()) return std::string(plain);
  return platform::Protect(plain);
}

Error revealInto(std::string& out, std::string_view stored) {
  auto r = platform::Reveal(stored);
  if (!r.ok()) return r.err;
  out = std::move(r.value);
  return Error();
}

void revealOrFlag(std::string& out, std::string_view stored, const char* column,
                  std::vector<std::string>& unreadable) {
  auto r = platform::Reveal(stored);
  if (r.ok()) {
    out = std::move(r.value);
    return;
  }
  out.clear();
  unreadable.emplace_back(column);
}

}  // namespace vo28::repo
