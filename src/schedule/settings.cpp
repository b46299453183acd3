/*
 * Reads and writes the schedules' settings through the settings repository: on/off flags as
 * "1"/"0", trimmed texts, and account id lists as JSON arrays. Every reader first checks for a
 * missing repository and a failed Get, and returns its default in both cases; writers discard the
 * result of Set.
 */
#include "schedule/settings.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"

namespace vo28::schedule {

bool settingBool(const Context& ctx, repo::AppSettingRepository* s, std::string_view key, bool def) {
  if (!s) return def;
  auto r = s->Get(ctx, key);
  if (!r.ok()) return def;
  auto v = std::string(TrimSpace(r.value));
  if (v.empty()) return def;
  // "1" and "on" are compared before any case folding, so "ON" or "On" falls through and reads as
  // false.
  if (v == "1" || v == "on") return true;
  std::string low;
  // The ASCII-only lowering lets "TRUE" and "True" match; other bytes pass through unchanged.
  for (char c : v) low.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return low == "true";
}

void setSettingBool(const Context& ctx, repo::AppSettingRepository* s, std::string_view key, bool value) {
  if (s) (void)s->Set(ctx, key, value ? "1" : "0");
}

std::string settingString(const Context& ctx, repo::AppSettingRepository* s, std::string_view key) {
  if (!s) return "";
  auto r = s->Get(ctx, key);
  if (!r.ok()) return "";
  return std::string(TrimSpace(r.value));
}

void setSettingString(const Context& ctx, repo::AppSettingRepository* s, std::string_view key, std::string_view value) {
  // The value is trimmed before it is stored, so settingString reads back exactly what was
  // written.
  if (s) (void)s->Set(ctx, key, TrimSpace(value));
}

std::vector<std::int64_t> parseIDList(std::string_view text) {
  auto t = TrimSpace(text);
  if (t.empty()) return {};
  auto j = ParseJSONText(t);
  if (j.is_discarded() || !j.is_array()) return {};
  std::vector<std::int64_t> out;
  for (const auto& v : j) {
    // A single non-integer element empties the whole list: [1,"2"] and [1,2.0] both give {}.
    if (!v.is_number_integer()) return {};
    out.push_back(v.get<std::int64_t>());
  }
  return out;
}

std::vector<std::int64_t> loadIDList(const Context& ctx, repo::AppSettingRepository* s, std::string_view key) {
  if (!s) return {};
  auto r = s->Get(ctx, key);
  if (!r.ok()) return {};
  return parseIDList(r.value);
}

void saveIDList(const Context& ctx, repo::AppSettingRepository* s, std::string_view key,
                const std::vector<std::int64_t>& ids) {
  if (!s) return;
  // An empty list is still written as "[]", which parseIDList reads back as an empty list.
  nlohmann::json j = nlohmann::json::array();
  for (auto id : ids) j.push_back(id);
  (void)s->Set(ctx, key, j.dump());
}

}  // namespace vo28::schedule
