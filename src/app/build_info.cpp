/*
 * Chooses the version text from two compile-time macros, each falling back to a default when the
 * build leaves it undefined.
 */
#include "app/build_info.h"

#include "core/format.h"

#ifndef VO28_BUILD_STAMP
#define VO28_BUILD_STAMP ""
#endif
#ifndef VO28_BUILD_VALUE
#define VO28_BUILD_VALUE "dev"
#endif

namespace vo28::app {

std::string buildVersionFrom(std::string_view stamp, std::string_view value) {
  auto s = TrimSpace(stamp);
  // A stamp of "dev" gives way to the value, so stamp " dev " with value "1.2" yields "1.2".
  if (!s.empty() && s != "dev") return std::string(s);
  auto v = TrimSpace(value);
  if (!v.empty()) return std::string(v);
  return "dev";
}

std::string buildVersion() { return buildVersionFrom(VO28_BUILD_STAMP, VO28_BUILD_VALUE); }

}  // namespace vo28::app
