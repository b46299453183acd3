#pragma once
// The small settings accessors of the schedules and the runners: flags, texts and lists of
// account ids in `app_settings`. Without a settings repository reads give their default and
// writes do nothing; read errors count as missing, write errors are ignored.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "repo/app_setting.h"

namespace vo28::schedule {

// True for "1", "true" in any letter case and "on" (lower case only); a blank value or a
// read error gives the default; anything else is false.
bool settingBool(const Context& ctx, repo::AppSettingRepository* s, std::string_view key, bool def);
void setSettingBool(const Context& ctx, repo::AppSettingRepository* s, std::string_view key, bool value);
// The stored value trimmed; "" when missing or unreadable.
std::string settingString(const Context& ctx, repo::AppSettingRepository* s, std::string_view key);
void setSettingString(const Context& ctx, repo::AppSettingRepository* s, std::string_view key, std::string_view value);
// A JSON array of 64-bit integers; an empty value or a parse error gives an empty list.
std::vector<std::int64_t> loadIDList(const Context& ctx, repo::AppSettingRepository* s, std::string_view key);
std::vector<std::int64_t> parseIDList(std::string_view text);
void saveIDList(const Context& ctx, repo::AppSettingRepository* s, std::string_view key,
                const std::vector<std::int64_t>& ids);

}  // namespace vo28::schedule
