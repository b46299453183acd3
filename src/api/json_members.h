#pragma once
// Typed reading of JSON replies into records, the way the outside services' answers are read:
// member names match without regard to letter case (a later member wins over an earlier one
// that names the same field), unknown members are ignored, null leaves a field as it is, and a
// member whose JSON type does not fit its field (text for a number, a fraction for an integer,
// a number for text) fails the whole reply. Nothing here throws.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace vo28::api::jsonm {

using Json = nlohmann::ordered_json;

// Parses a whole body; a syntax error (or trailing data) is an error. Invalid UTF-8 in texts
// reads as U+FFFD.
Result<Json> Parse(std::string_view body);

// One field of a record: its JSON key and how a present, non-null value is stored.
struct Field {
  std::string_view key;
  std::function<Error(const Json&)> set;
};

// Reads an object into the fields. `type_name` names the record in error texts.
// A null value reads as nothing; any other non-object is an error.
Error ReadObject(const Json& j, std::string_view type_name, const std::vector<Field>& fields);

// Setters for the usual field types; `path` names the member in error texts.
std::function<Error(const Json&)> Str(std::string& out, std::string path);
std::function<Error(const Json&)> Int(std::int64_t& out, std::string path);
std::function<Error(const Json&)> Raw(std::string& out);  // the member's JSON text, undecoded

// A list of records; each element is read with `read` into a fresh T.
template <class T>
std::function<Error(const Json&)> List(std::vector<T>& out, std::string path,
                                       std::function<Error(const Json&, T&)> read) {
  return [&out, path = std::move(path), read = std::move(read)](const Json& j) -> Error {
    if (!j.is_array()) return Error::New("json: cannot unmarshal " + std::string(j.type_name()) + " into " + path + " of type list");
    std::vector<T> items;
    items.reserve(j.size());
    for (const auto& e : j) {
      T item{};
      if (!e.is_null()) {
        if (Error err = read(e, item)) return err;
      }
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return Error{};
  };
}

// Compact JSON text of a value; invalid UTF-8 in texts is replaced, never an error.
std::string Dump(const Json& j);

}  // namespace vo28::api::jsonm
