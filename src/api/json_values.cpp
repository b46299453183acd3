/*
 * Lenient readers of JSON values, for fields that may arrive as text, number or boolean.
 * parseJsonLoose parses without the UTF-8 repair of jsonm::Parse. The from-any helpers turn
 * whatever kind arrives into an int64, bool or text, and give 0, nullopt or empty for kinds they
 * cannot read instead of failing.
 */
#include "api/json_values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/format.h"

namespace vo28::api {

std::optional<Json> parseJsonLoose(std::string_view body, std::string* err) {
  if (jsonNestedTooDeep(body)) {
    if (err) *err = std::string(kJSONTooDeep);
    return std::nullopt;
  }
  try {
    // The library's parser rejects trailing data after the value, and its exception text becomes
    // err.
    return Json::parse(body.begin(), body.end());
  } catch (const Json::exception& e) {
    if (err) *err = e.what();
    return std::nullopt;
  }
}

std::string formatNumberPlain(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) v = 0;  // no "-0"
  // Fixed notation never uses an exponent, so 1e20 gives "100000000000000000000" and 1.5 gives
  // "1.5". 400 bytes hold the longest double written this way.
  std::array<char, 400> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), res.ptr);
}

namespace {

double numberOf(const Json& v) { return v.get<double>(); }

// Reads a whole decimal integer with an optional sign; nullopt for anything else.
std::optional<std::int64_t> parseDecimalInt(std::string_view s) {
  s = TrimSpace(s);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
  }
  std::uint64_t mag = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), mag);
  // The whole rest must be digits. "12.5", "1 2" and a second sign fail, and a magnitude above
  // 2^64-1 reports out of range.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  if (neg) {
    // A negative value may reach 2^63, so "-9223372036854775808" wraps through 0 - mag to
    // INT64_MIN.
    if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - mag);
  }
  if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

std::int64_t integerOfNumber(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Unsigned values above INT64_MAX clamp to it rather than wrap.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  return truncToInt64(numberOf(v));
}

}  // namespace

std::int64_t truncToInt64(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  // 9.2233720368547758e18 is 2^63, the first double above INT64_MAX, so anything at or beyond it
  // clamps; -2.7 truncates to -2.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::optional<std::string> anyToOddsString(const Json& v) {
  if (v.is_number()) return formatNumberPlain(numberOf(v));
  if (v.is_string()) {
    auto t = TrimSpace(v.get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  return std::nullopt;
}

std::string firstStringByKeys(const Json& obj, std::initializer_list<std::string_view> keys) {
  if (!obj.is_object()) return {};
  for (auto k : keys) {
    auto it = obj.find(std::string(k));
    if (it == obj.end()) continue;
    // A number is taken even when a later key holds text. A blank text or any other kind moves on
    // to the next key.
    if (it->is_number()) return formatNumberPlain(numberOf(*it));
    if (it->is_string()) {
      auto t = TrimSpace(it->get_ref<const std::string&>());
      if (!t.empty()) return std::string(t);
    }
  }
  return {};
}

std::optional<bool> boolFromAny(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  // Only an integer part of exactly 1 is true, so 1.9 is true while 2 and 0 are false.
  if (v.is_number()) return integerOfNumber(v) == 1;
  if (v.is_string()) {
    auto t = ToLowerASCII(TrimSpace(v.get_ref<const std::string&>()));
    if (t == "1" || t == "true" || t == "yes" || t == "ok" || t == "success") return true;
    // Any other text, such as "maybe", gives nullopt, as do null, arrays and objects.
    if (t == "0" || t == "false" || t == "no" || t.empty()) return false;
  }
  return std::nullopt;
}

std::int64_t intFromAny(const Json& v) {
  if (v.is_number()) return integerOfNumber(v);
  // Text must be a whole decimal integer after trimming, so " 42 " gives 42 and "12.5" gives 0.
  if (v.is_string()) return parseDecimalInt(v.get_ref<const std::string&>()).value_or(0);
  return 0;
}

std::int64_t intFromJSON(const Json& v) {
  // The same reading as intFromAny: null, booleans, objects and arrays give 0.
  return intFromAny(v);
}

}  // namespace vo28::api
