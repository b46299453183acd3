/*
 * Issue strings are reduced to their digits without leading zeros and compared by length, then as
 * text, which equals numeric order for any number of digits.
 */
#include "model/issue.h"

#include "core/format.h"

namespace vo28::model {

std::string normalizeIssue(std::string_view issue) {
  std::string_view t = TrimSpace(issue);
  if (t.empty()) return {};
  std::string out;
  for (char ch : t) {
    if (ch < '0' || ch > '9') continue;
    // Leading zeros are dropped even after skipped non-digits: "A0012" gives "12", and "000" ends
    // as "0" below.
    if (out.empty() && ch == '0') continue;
    out.push_back(ch);
  }
  if (out.empty()) out = "0";
  return out;
}

std::optional<std::int64_t> issueNumber(std::string_view issue) {
  std::string n = normalizeIssue(issue);
  if (n.empty() || n.size() > 19) return std::nullopt;
  // A 19-digit issue may still exceed the int64 maximum; at equal length, text order decides it
  // before the loop could overflow.
  if (n.size() == 19 && n > "9223372036854775807") return std::nullopt;
  std::int64_t v = 0;
  for (char ch : n) v = v * 10 + (ch - '0');
  return v;
}

int compareIssues(std::string_view a, std::string_view b) {
  std::string na = normalizeIssue(a), nb = normalizeIssue(b);
  if (na.empty() || nb.empty()) return na.empty() == nb.empty() ? 0 : (na.empty() ? -1 : 1);
  if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
  int c = na.compare(nb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool sameIssue(std::string_view a, std::string_view b) {
  std::string na = normalizeIssue(a);
  return !na.empty() && na == normalizeIssue(b);
}

bool betEnvIsSim(std::string_view betEnv) {
  std::string e = ToLowerASCII(TrimSpace(betEnv));
  return e == "sim" || e == "模拟" || e == "模拟投注";
}

}  // namespace vo28::model
