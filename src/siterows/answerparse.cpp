/*
 * Helpers for reading loosely typed JSON answers. ParseJSON guards depth and repairs bad UTF-8
 * before nlohmann parses, and reports failures as Error values rather than exceptions. Find,
 * PickField and CoalesceString look up keys; Stringify, PlainNumber and IntFromAny coerce whatever
 * type arrives into text or an integer; ObjectList checks that a value is an array of objects.
 * Returned pointers point into the caller's Json, or into the shared EmptyObject.
 */
#include "siterows/answerparse.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/format.h"
#include "core/utf8.h"

namespace vo28::siterows::answerparse {

namespace {

bool isBlank(std::string_view s) { return TrimSpace(s).empty(); }

}  // namespace

std::string_view TrimBody(std::string_view body, bool dropBOM) {
  body = TrimSpace(body);
  // Trimming runs first, so a BOM behind leading spaces is removed, but spaces after the BOM stay:
  // " \xEF\xBB\xBF {}" becomes " {}".
  if (dropBOM && body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  return body;
}

Result<Json> ParseJSON(std::string_view text) {
  // The depth is checked on the raw text, so an overly nested answer never reaches the recursive
  // parser.
  if (JSONNestedTooDeep(text, kMaxNesting)) {
    return Error::New(fmt::format("JSON 嵌套超过 {} 层", kMaxNesting));
  }
  auto repaired = ReplaceInvalidUTF8(text);
  std::string_view in = repaired ? std::string_view(*repaired) : text;
  try {
    // Parse failures arrive as exceptions and are returned as an Error carrying the reader's
    // message.
    return Json::parse(in);
  } catch (const Json::exception& e) {
    return Error::New(e.what());
  }
}

Error JSONError(const Error& cause) { return Error::Wrap("解析 JSON: " + cause.message(), cause); }

std::string_view KindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "对象";
    case Json::value_t::array: return "数组";
    case Json::value_t::string: return "文本";
    case Json::value_t::boolean: return "布尔值";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "数字";
    default: return "未知值";
  }
}

Error KindError(const Json& got, std::string_view want) {
  return Error::New(fmt::format("JSON 值是{}，不是{}", KindName(got), want));
}

const Json& EmptyObject() {
  // Built once as a function-local static, so the pointers ObjectList hands out for null elements
  // stay valid for the whole run.
  static const Json empty = Json::object();
  return empty;
}

const Json* Find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto& m = obj.get_ref<const Json::object_t&>();
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

std::string PlainNumber(const Json& v) {
  // nlohmann also reports unsigned values as number_integer, so they are excluded here and printed
  // from uint64 on the next line, which keeps values above the int64 maximum exact.
  if (v.is_number_integer() && !v.is_number_unsigned()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  double d = v.get<double>();
  if (!std::isfinite(d)) return FormatFloatV(d);
  char buf[400];  // the longest fixed form of a finite double stays well below this
  // Fixed format without a precision yields the shortest round-trip digits: 1.5 gives "1.5", and
  // 1e21 gives "1000000000000000000000".
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (r.ec != std::errc{}) return FormatFloatV(d);
  return std::string(buf, r.ptr);
}

std::optional<std::int64_t> ParseDecimalInt(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // The magnitude is read unsigned so that the most negative value fits.
  std::uint64_t mag = 0;
  // Twenty or more digits beyond uint64 fail here with result_out_of_range.
  auto r = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (r.ec != std::errc{}) return std::nullopt;
  constexpr auto maxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (neg) {
    if (mag > maxPos + 1) return std::nullopt;
    // "-9223372036854775808" gives mag = 2^63; negating it as an int64 would overflow, so the
    // minimum is returned directly.
    return mag == maxPos + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
  }
  if (mag > maxPos) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

std::optional<std::int64_t> IntFromAny(const Json* v) {
  if (v == nullptr) return std::nullopt;
  // " 42 " gives 42, but "4.0" or "4e2" gives none.
  if (v->is_string()) return ParseDecimalInt(TrimSpace(v->get_ref<const std::string&>()));
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    // Truncation goes toward zero: -2.7 gives -2.
    double t = std::trunc(v->get<double>());
    // 2^63 is exact as a double; anything outside [-2^63, 2^63) has no 64-bit integer part.
    if (!std::isfinite(t) || t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  return std::nullopt;
}

std::int64_t IntFromJSON(const Json* v) { return IntFromAny(v).value_or(0); }

std::string Stringify(const Json* v) {
  if (v == nullptr) return {};
  switch (v->type()) {
    case Json::value_t::null: return {};
    case Json::value_t::boolean: return v->get<bool>() ? "1" : "0";
    case Json::value_t::string: return std::string(TrimSpace(v->get_ref<const std::string&>()));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return PlainNumber(*v);
    case Json::value_t::object:
    case Json::value_t::array:
      // Replace mode keeps invalid UTF-8 inside strings from throwing during dump.
      return std::string(TrimSpace(v->dump(-1, ' ', false, Json::error_handler_t::replace)));
    default: return {};
  }
}

std::string PickField(const Json& obj, Names names) {
  if (!obj.is_object()) return {};
  const auto& m = obj.get_ref<const Json::object_t&>();
  for (std::string_view name : names) {
    // For each name the exact key is tried first; only then is the map scanned in byte order
    // ignoring case. With names {"id"} and keys "ID", "Id", the scan reaches "ID" first, because
    // 'D' sorts before 'd'.
    if (auto it = m.find(name); it != m.end()) return Stringify(&it->second);
    for (const auto& [key, value] : m) {
      if (EqualFoldASCII(key, name)) return Stringify(&value);
    }
  }
  return {};
}

std::string CoalesceString(const Json& obj, Names keys) {
  if (!obj.is_object()) return {};
  for (std::string_view key : keys) {
    const Json* v = Find(obj, key);
    if (v == nullptr) continue;
    if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      // With keys a, b and the object {"a":" ","b":7}, the blank "a" is skipped and "7" is
      // returned; booleans, nulls, objects and arrays are never used.
      if (!isBlank(s)) return std::string(TrimSpace(s));
    } else if (v->is_number()) {
      return PlainNumber(*v);
    }
  }
  return {};
}

std::optional<std::vector<const Json*>> ObjectList(const Json& v, ListRules rules) {
  if (v.is_null() && rules.nullAsEmptyList) return std::vector<const Json*>{};
  if (!v.is_array()) return std::nullopt;
  std::vector<const Json*> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    if (e.is_object()) out.push_back(&e);
    else if (e.is_null() && rules.nullElementsAsEmpty) out.push_back(&EmptyObject());
    else return std::nullopt;
  }
  return out;
}

}  // namespace vo28::siterows::answerparse
