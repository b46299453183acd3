/*
 * Turns numbers, texts and durations into printed forms, and offers byte-level helpers for
 * cutting, trimming and comparing text. FormatFloatV takes the shortest round-trip digits from
 * std::to_chars and lays them out itself. Quote walks a string one UTF-8 character at a time
 * through decodeRune and isPrintable, and escapes what is invalid or unprintable. FormatDuration
 * splits nanoseconds into units and writes fractions through fracText, while the remaining helpers
 * treat only ASCII letters and white space specially.
 */
#include "core/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vo28 {

std::string FormatFloatV(double v) {
  // NaN, infinities and both zeros are answered first, because the digit split below needs a
  // finite, nonzero value.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  // Shortest round-trip digits in scientific form, then the %g layout with the
  // exponent threshold of the shortest form (exponent below -4 or at least 21).
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  // The scientific text is d[.ddd]e±XX, so the mantissa before 'e' without its point gives the
  // significant digits, and atoi reads the signed exponent; for 1234.5 that is "1.2345e+03",
  // digits "12345", exp 3.
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  std::string out;
  if (exp < -4 || exp >= 21) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char e[16];
    int ae = exp < 0 ? -exp : exp;
    // The exponent is written with its sign and at least two digits, so 1e-5 becomes "1e-05" and
    // 1e21 becomes "1e+21".
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', ae);
    out += e;
  } else if (exp < 0) {
    // For values between 1e-4 and 1, take 0.00125 (digits "125", exp -3): this writes "0.", then
    // two zeros, then "125".
    out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else {
    // exp + 1 digits go before the point, and zeros pad when there are fewer: 1500 (digits "15",
    // exp 3) gives "1500", and 1234.5 gives "1234.5".
    auto intlen = static_cast<std::size_t>(exp + 1);
    if (digits.size() <= intlen) {
      out = digits + std::string(intlen - digits.size(), '0');
    } else {
      out = digits.substr(0, intlen) + "." + digits.substr(intlen);
    }
  }
  return neg ? "-" + out : out;
}

namespace {

// Decodes one UTF-8 character at s[i]; returns its code point and length, or -1 and 1.
std::pair<long, std::size_t> decodeRune(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  // The lead byte fixes the length: 0x80 to 0xC1 (continuation bytes and overlong two-byte leads)
  // give 0, which marks the character invalid, as does a sequence running past the end.
  std::size_t n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {-1, 1};
  // The lead keeps its low 7 - n bits (0x1F for two bytes, 0x0F for three, 0x07 for four), and
  // each continuation byte then adds six bits.
  long cp = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong three- and four-byte forms, values past U+10FFFF and UTF-16 surrogates are refused,
  // so the caller escapes only the first byte and decodes again from the next.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {-1, 1};
  }
  return {cp, n};
}

// C0 and C1 controls, DEL, soft hyphen, line and paragraph separators, the byte order mark and the
// BMP private use area count as unprintable, and every other code point is copied as it stands.
bool isPrintable(long cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  return true;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decodeRune(s, i);
    // An invalid byte is written as \x followed by its own value, and the walk moves on one byte,
    // so every byte of broken text shows in the output.
    if (cp < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      i += 1;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (isPrintable(cp)) {
          out.append(s.substr(i, n));
        } else if (cp < 0x80) {
          std::snprintf(buf, sizeof buf, "\\x%02lx", cp);
          out += buf;
        } else if (cp < 0x10000) {
          std::snprintf(buf, sizeof buf, "\\u%04lx", cp);
          out += buf;
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08lx", cp);
          out += buf;
        }
    }
    i += n;
  }
  out += "\"";
  return out;
}

namespace {

// Writes v / 10^prec with trailing zeros of the fraction removed.
std::string fracText(std::uint64_t v, int prec) {
  std::string digits = std::to_string(v);
  // Zeros are padded on the left so at least one integer digit stays: v = 5 with prec = 3 becomes
  // "0005", splits into "0" and "005", and trims to "0.005".
  if (static_cast<int>(digits.size()) <= prec) {
    digits.insert(0, static_cast<std::size_t>(prec - static_cast<int>(digits.size()) + 1), '0');
  }
  std::string ip = digits.substr(0, digits.size() - static_cast<std::size_t>(prec));
  std::string fp = digits.substr(digits.size() - static_cast<std::size_t>(prec));
  while (!fp.empty() && fp.back() == '0') fp.pop_back();
  return fp.empty() ? ip : ip + "." + fp;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool neg = ns < 0;
  // The magnitude of a negative count is taken as -(ns + 1) + 1 in unsigned, which stays in range
  // even for the most negative int64.
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  std::string out;
  // Below one second a single unit is chosen by size: 999 gives "999ns", 1500 gives "1.5µs", and
  // 850000000 gives "850ms".
  if (u < 1000000000ULL) {
    if (u < 1000ULL) {
      out = std::to_string(u) + "ns";
    } else if (u < 1000000ULL) {
      out = fracText(u, 3) + "µs";
    } else {
      out = fracText(u, 6) + "ms";
    }
  } else {
    std::uint64_t secs = u / 1000000000ULL;
    std::uint64_t frac = u % 1000000000ULL;
    // The seconds keep nine decimals of fraction, so for 123.5 s, secs 123 and frac 500000000 give
    // "3.5s", and two minutes are then prepended as "2m3.5s". Once hours appear, minutes print
    // even when zero, so 3600 s is "1h0m0s".
    std::string s = fracText(secs % 60 * 1000000000ULL + frac, 9) + "s";
    std::uint64_t mins = secs / 60;
    if (mins > 0) {
      std::uint64_t hours = mins / 60;
      s = std::to_string(mins % 60) + "m" + s;
      if (hours > 0) s = std::to_string(hours) + "h" + s;
    }
    out = s;
  }
  return neg ? "-" + out : out;
}

std::string_view CutUTF8(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[max_bytes] exists here because s is longer than the limit; if it is a continuation byte, the
  // cut backs up to that character's lead and leaves it out. For "a\xC3\xA9" with max_bytes 2, k
  // stops at 1 and "a" is returned.
  std::size_t end = max_bytes;
  // Step back over continuation bytes, then drop a lead byte whose character is incomplete.
  std::size_t k = end;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
  return s.substr(0, k);
}

std::string_view TrimSpace(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

// Only bytes 'A' to 'Z' change, so UTF-8 multibyte sequences, whose bytes are all 0x80 or above,
// pass through unchanged; the same holds for ToUpperASCII.
std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Folding is byte for byte, so the lengths must match: "ABC" equals "abc" but not "abcd".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace vo28
