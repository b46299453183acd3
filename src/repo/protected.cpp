#include "repo/protected.h"

#include "platform/protect.h"

namespace vo28::repo {

Result<std::string> protectValue(std::string_view plain) { return platform::Protect(plain); }

Error revealInto(std::string& out, std::string_view stored) {
  auto r = platform::Reveal(stored);
  if (!r.ok()) return r.err;
  out = std::move(r.value);
  return Error();
}

}  // namespace vo28::repo
