/*
 * Implements the strict reader of jsonm. Parse turns a body into a Json after the depth and UTF-8
 * steps. ReadObject matches an object's members to a caller's list of Field entries, and Str, Int
 * and Raw build the setters those entries call. The setters write through references to the
 * caller's variables, so those variables must outlive every call of the setter.
 */
#include "api/json_members.h"

#include <limits>

#include "api/json_values.h"
#include "core/format.h"
#include "core/utf8.h"

namespace vo28::api::jsonm {

namespace {

std::string jsonKind(const Json& j) {
  // Signed, unsigned and float values all read as "number", and booleans read as "bool" in
  // mismatch texts.
  if (j.is_number()) return "number";
  if (j.is_boolean()) return "bool";
  return j.type_name();
}

Error mismatch(const Json& j, std::string_view path, std::string_view want) {
  return Error::New("json: cannot unmarshal " + jsonKind(j) + " into " + std::string(path) + " of type " +
                    std::string(want));
}

}  // namespace

Result<Json> Parse(std::string_view body) {
  // The depth check runs before the library parser, so a deeply nested body is refused without
  // reaching it.
  if (jsonNestedTooDeep(body)) return Error::New(std::string(kJSONTooDeep));
  if (TrimSpace(body).empty()) return Error::New("unexpected end of JSON input");
  // A name in another encoding reads replaced, as in the site's rows: one odd byte never
  // turns a whole answer (a session's State among it) into no answer.
  const auto replaced = ReplaceInvalidUTF8(body);
  // When nothing needed replacing, the body is parsed as given.
  const std::string_view in = replaced ? std::string_view(*replaced) : body;
  try {
    return Json::parse(in.begin(), in.end());
  } catch (const Json::parse_error& e) {
    // The place, never the text: a body may be a stored session or another secret.
    return Error::New("invalid JSON at byte " + std::to_string(e.byte));
  } catch (const Json::exception&) {
    return Error::New("invalid JSON");
  }
}

Error ReadObject(const Json& j, std::string_view type_name, const std::vector<Field>& fields) {
  if (j.is_null()) return Error{};
  if (!j.is_object()) return mismatch(j, "value", type_name);
  Error first;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const Field* match = nullptr;
    for (const auto& f : fields) {
      // An exact key match is tried against every field before any case-insensitive one, so fields
      // "id" and "ID" each keep their own member.
      if (f.key == it.key()) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const auto& f : fields) {
        if (EqualFoldASCII(f.key, it.key())) {
          match = &f;
          break;
        }
      }
    }
    if (!match || it.value().is_null()) continue;
    // Reading goes on after a failure, so later fields are still set, and only the first error is
    // returned.
    if (Error err = match->set(it.value()); err && !first) first = err;
  }
  return first;
}

std::function<Error(const Json&)> Str(std::string& out, std::string path) {
  return [&out, path = std::move(path)](const Json& j) -> Error {
    if (!j.is_string()) return mismatch(j, path, "string");
    out = j.get<std::string>();
    return Error{};
  };
}

std::function<Error(const Json&)> Int(std::int64_t& out, std::string path) {
  return [&out, path = std::move(path)](const Json& j) -> Error {
    // Only JSON integers are accepted, so 1.0 is a float and fails, and unsigned values fit up to
    // 9223372036854775807.
    if (j.is_number_integer() && !j.is_number_unsigned()) {
      out = j.get<std::int64_t>();
      return Error{};
    }
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(u);
        return Error{};
      }
    }
    return mismatch(j, path, "int64");
  };
}

std::function<Error(const Json&)> Raw(std::string& out) {
  return [&out](const Json& j) -> Error {
    out = Dump(j);
    return Error{};
  };
}

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace vo28::api::jsonm
