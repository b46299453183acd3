/*
 * Reads odds through ParseCents by raising the decimal exponent by two, so the cents of value
 * times 100 are the ten-thousandths.
 */
#include "core/odds.h"

#include <charconv>
#include <string>
#include <system_error>

#include "core/format.h"
#include "core/money.h"

namespace vo28 {

std::optional<std::int64_t> ParseOddsE4(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) return std::nullopt;
  // Ten-thousandths are the cents of the value times 100: move the exponent by two.
  const auto e = t.find_first_of("eE");
  long long exp = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = t.substr(e + 1);
    // from_chars takes a leading '-' but not '+', so a '+' is stripped here and a second sign
    // after it is refused.
    if (!digits.empty() && digits.front() == '+') {
      digits.remove_prefix(1);
      if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exp);
    if (ec != std::errc() || end != digits.data() + digits.size() || exp > 1000 || exp < -1000) return std::nullopt;
    t = t.substr(0, e);
  }
  // For "1.98" this builds "1.98e2", which is 198 units or 19800 cents; the ±1000 bound keeps the
  // rebuilt exponent short.
  return ParseCents(std::string(t) + "e" + std::to_string(exp + 2));
}

}  // namespace vo28
