#include "repo/app_setting.h"

#include "db/db.h"
#include "repo/protected.h"

namespace vo28::repo {

bool AppSettingRepository::IsSecretKey(std::string_view key) {
  return key == "tg_api_key" || key == "mv_api_key" || key == "ai_api_key" || key == "agent_session";
}

Result<std::string> AppSettingRepository::Get(const Context& ctx, std::string_view key) {
  auto rows = db_->Query(ctx, "SELECT value FROM app_settings WHERE key = ?", {key});
  if (!rows.ok()) return {std::string(), rows.err};
  if (!rows.value.Next()) return {std::string(), rows.value.Err()};
  std::string v = rows.value.Text(0);
  if (IsSecretKey(key)) {
    std::string plain;
    if (auto e = revealInto(plain, v)) return {std::string(), e};
    return plain;
  }
  return v;
}

Error AppSettingRepository::Set(const Context& ctx, std::string_view key, std::string_view value) {
  std::string stored(value);
  if (IsSecretKey(key)) {
    auto p = protectValue(value);
    if (!p.ok()) return p.err;
    stored = std::move(p.value);
  }
  auto r = db_->Exec(ctx,
                     "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, datetime('now')) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                     {key, stored});
  return r.err;
}

}  // namespace vo28::repo
