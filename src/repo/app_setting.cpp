/*
 * Reads and writes app_settings rows. Non-secret values are kept in a shared in-memory map,
 * checked against the database's change versions, and secret keys are protected at rest. Get
 * serves a kept value only while its row version, or the table's shape version for a missing key,
 * is unchanged. Set writes straight to the table and leaves the map alone, relying on that version
 * change to retire the old value.
 */
#include "repo/app_setting.h"

#include "db/db.h"
#include "repo/protected.h"

namespace vo28::repo {

bool AppSettingRepository::IsSecretKey(std::string_view key) {
  return key == "tg_api_key" || key == "mv_api_key" || key == "ai_api_key" || key == "agent_session";
}

namespace {
constexpr char kTable[] = "app_settings";
// Settings are a few per account; past this many, further keys are read each time.
constexpr std::size_t kMaxKept = 16384;
}  // namespace

// Registers the table with the change tracking that Get's version checks read.
AppSettingRepository::AppSettingRepository(db::DB& db) : db_(&db) { db_->Changes().Watch(kTable, true); }

Result<std::string> AppSettingRepository::Get(const Context& ctx, std::string_view key) {
  auto& changes = db_->Changes();
  const bool secret = IsSecretKey(key);
  if (!secret) {
    std::lock_guard lk(cache_->mu);
    if (auto it = cache_->values.find(key); it != cache_->values.end()) {
      const Kept& k = it->second;
      const auto now = k.rowid ? changes.RowVersion(kTable, *k.rowid) : changes.ShapeVersion(kTable);
      // Any version change means a write happened after the value was kept, so the database is
      // read again.
      if (now == k.version) return k.value;
    }
  }
  // Taken before the read: a write that lands meanwhile has a newer version, so what the
  // read saw is never kept as current.
  const auto latest = changes.Latest();
  const auto shape = changes.ShapeVersion(kTable);
  auto rows = db_->Query(ctx, "SELECT rowid, value FROM app_settings WHERE key = ?", {key});
  if (!rows.ok()) return {std::string(), rows.err};
  Kept kept;
  if (rows.value.Next()) {
    kept.rowid = rows.value.Int(0);
    kept.value = rows.value.Text(1);
  } else if (auto e = rows.value.Err()) {
    return {std::string(), e};
  }
  // Secrets are revealed on every read and never enter the map.
  if (secret) {
    std::string plain;
    if (auto e = revealInto(plain, kept.value)) return {std::string(), e};
    return plain;
  }
  bool keep = true;
  if (kept.rowid) {
    kept.version = changes.RowVersion(kTable, *kept.rowid);
    // A row version newer than latest means a write landed during the read; the value is returned
    // but not kept.
    keep = kept.version <= latest;
  } else {
    kept.version = shape;
  }
  if (keep) {
    std::lock_guard lk(cache_->mu);
    if (auto it = cache_->values.find(key); it != cache_->values.end()) {
      it->second = kept;
    } else if (cache_->values.size() < kMaxKept) {
      cache_->values.emplace(std::string(key), kept);
    }
  }
  return std::move(kept.value);
}

Error AppSettingRepository::Set(const Context& ctx, std::string_view key, std::string_view value) {
  std::string stored(value);
  // protectValue stores an already protected value unchanged rather than protecting it twice.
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
