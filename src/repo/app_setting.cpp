#include "repo/app_setting.h"

#include "db/db.h"
#include "repo/protected.h"

namespace vo28::repo {

bool AppSettingRepository::IsSecretKey(std::string_view key) {
  return key == "tg_api_key" || key == "mv_api_key" || key == "ai_api_key" || key == "agent_session";
}

AppSettingRepository::AppSettingRepository(db::DB& db) : db_(&db) { db_->Changes().Watch("app_settings", false); }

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

Result<std::string> AppSettingRepository::GetCached(const Context& ctx, std::string_view key) {
  const bool secret = IsSecretKey(key);
  // Any write to the table drops what is kept; the version is taken before the read.
  const auto version = db_->Changes().TableVersion("app_settings");
  if (!secret) {
    std::lock_guard lk(cache_->mu);
    if (version > cache_->version) {
      cache_->values.clear();
      cache_->version = version;
    }
    if (version == cache_->version) {
      if (auto it = cache_->values.find(key); it != cache_->values.end()) return it->second;
    }
  }
  auto keep = [&](const std::string& v) {
    if (secret) return;
    std::lock_guard lk(cache_->mu);
    if (cache_->version == version && cache_->values.size() < 4096) cache_->values.emplace(std::string(key), v);
  };
  auto rows = db_->Query(ctx, "SELECT value FROM app_settings WHERE key = ?", {key});
  if (!rows.ok()) return {std::string(), rows.err};
  if (!rows.value.Next()) {
    if (rows.value.Err()) return {std::string(), rows.value.Err()};
    keep(std::string());
    return std::string();
  }
  std::string v = rows.value.Text(0);
  if (secret) {
    std::string plain;
    if (auto e = revealInto(plain, v)) return {std::string(), e};
    return plain;
  }
  keep(v);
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
