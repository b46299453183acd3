/*
 * Converts between decimal text, doubles and whole cents. While converting, values are held as
 * digit strings or 128-bit integers, so rounding happens in decimal. ParseCents is the one reader:
 * CentsFromDouble formats a double as its shortest text and reads that back.
 */
#include "core/money.h"

#include <cmath>
#include <cstdlib>

#include "core/format.h"

namespace vo28 {
namespace {

// This is 9e15 cents, which is 9e13 in whole units; amounts above it are refused.
constexpr std::int64_t kMaxCents = 9'000'000'000'000'000'000LL / 1000;

}  // namespace

std::optional<Cents> ParseCents(std::string_view text) {
  std::string_view s = TrimSpace(text);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  // Mantissa digits as one integer with a decimal exponent: value = digits * 10^exp.
  std::string digits;
  int exp = 0;
  bool seen_digit = false, seen_point = false;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      seen_digit = true;
      // Leading zeros are not stored, but after the point they still move the exponent: "0.05"
      // ends with digits "5" and exp -2.
      if (digits.empty() && ch == '0') {
        if (seen_point) --exp;
        continue;
      }
      if (digits.size() < 40) {
        digits.push_back(ch);
        if (seen_point) --exp;
      } else if (!seen_point) {
        ++exp;  // too many digits before the point: value far out of range anyway
      }
    } else if (ch == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!seen_digit) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i >= s.size()) return std::nullopt;
    int e = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      // Exponent digits stop accumulating at 100000, which keeps e inside int and far past any
      // accepted amount.
      if (e < 100000) e = e * 10 + (s[i] - '0');
    }
    exp += eneg ? -e : e;
  }
  if (digits.empty()) return Cents{0};
  // Cents = digits * 10^(exp + 2), rounded half away from zero.
  int shift = exp + 2;
  // Since digits has no leading zero, size + shift counts the integer digits of the cents. Above
  // 17 the value passes 1e17, and this bound also keeps the 128-bit loops short.
  if (static_cast<int>(digits.size()) + shift > 17) return std::nullopt;
  __int128 v = 0;
  if (shift >= 0) {
    for (char ch : digits) v = v * 10 + (ch - '0');
    for (int k = 0; k < shift; ++k) v *= 10;
  } else {
    // A negative shift cuts decimals: "12.345" gives digits "12345", shift -1 and keep 4, so v is
    // 1234, and the cut digit '5' rounds it up to 1235; "0.005" keeps no digits and rounds to 1.
    // The sign is applied afterwards, so halves round away from zero.
    int keep = static_cast<int>(digits.size()) + shift;  // digits before the cut
    if (keep < 0) return Cents{0};
    for (int k = 0; k < keep; ++k) v = v * 10 + (digits[k] - '0');
    if (keep < static_cast<int>(digits.size()) && digits[keep] >= '5') v += 1;
  }
  if (v > kMaxCents) return std::nullopt;
  Cents c = static_cast<Cents>(v);
  return neg ? -c : c;
}

std::optional<Cents> CentsFromDouble(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double scaled = v * 100.0;
  // The magnitude check keeps huge values from being formatted and read only to be refused.
  if (std::fabs(scaled) > static_cast<double>(kMaxCents)) return std::nullopt;
  // Round through the shortest decimal text so that 0.285 (stored as 0.28499999...) is
  // the 29 cents its writer meant rather than 28.
  return ParseCents(FormatFloatV(v));
}

std::string FormatCents(Cents c) {
  bool neg = c < 0;
  // The value is negated as -(c + 1) + 1 in unsigned, which stays in range even for the most
  // negative value; -5 gives "-0.05".
  std::uint64_t a = neg ? static_cast<std::uint64_t>(-(c + 1)) + 1 : static_cast<std::uint64_t>(c);
  std::string out = neg ? "-" : "";
  out += std::to_string(a / 100);
  out.push_back('.');
  unsigned frac = static_cast<unsigned>(a % 100);
  out.push_back(static_cast<char>('0' + frac / 10));
  out.push_back(static_cast<char>('0' + frac % 10));
  return out;
}

std::string FormatCentsTrim(Cents c) {
  std::string s = FormatCents(c);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

double CentsToDouble(Cents c) { return static_cast<double>(c) / 100.0; }

Cents ScaleCentsFloor(Cents c, std::int64_t num, std::int64_t den) {
  __int128 p = static_cast<__int128>(c) * num;
  __int128 q = p / den;
  // Division truncates toward zero, so when there is a remainder and the signs differ, subtracting
  // one gives the floor: c = -7, num 1, den 2 gives -3, then -4.
  if ((p % den != 0) && ((p < 0) != (den < 0))) --q;
  return static_cast<Cents>(q);
}

}  // namespace vo28
