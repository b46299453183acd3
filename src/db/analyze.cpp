/*
 * Refreshes SQLite's statistics with ANALYZE at most once per 24 hours and stamps the run in
 * app_settings under db_analyzed_at. startAnalyzeTask runs this on the DB's maintenance thread
 * after kAnalyzeDelay, bounded by kAnalyzeLimit, and logs the duration only when ANALYZE actually
 * ran.
 */
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "clock/clock.h"
#include "core/format.h"
#include "db/open.h"

namespace vo28::db {

namespace {

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// RFC 3339 with the local clock's offset ("2026-12-02T03:55:00+08:00").
std::string localRFC3339(WallTime now) {
  auto c = clock::LocalCivil(clock::Time::FromSys(now));
  std::string zone = "Z";
  if (c.offset_sec != 0) {
    int off = c.offset_sec < 0 ? -c.offset_sec : c.offset_sec;
    // Example: offset_sec -19800 gives off 19800, hours 5 and minutes 30, so the zone is "-05:30".
    zone = fmt::format("{}{:02}:{:02}", c.offset_sec < 0 ? '-' : '+', off / 3600, off % 3600 / 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", c.year, c.month, c.day, c.hour, c.minute, c.second, zone);
}

}  // namespace

// Returns zero when the stamp is under 24 hours old; otherwise returns the time taken by ANALYZE
// and the stamp write. A failed read leaves last empty, which counts as stale.
Result<std::chrono::nanoseconds> analyzeIfStale(const Context& ctx, DB& db, WallTime now) {
  std::string last;
  if (auto rows = db.Query(ctx, "SELECT value FROM app_settings WHERE key = 'db_analyzed_at'");
      rows.ok() && rows.value.Next()) {
    last = rows.value.Text(0);
  }
  std::string_view t = trimSpaces(last);
  // Only the RFC 3339 form counts ("T" between date and time); anything else is unreadable.
  if (t.size() > 10 && t[10] == 'T') {
    auto at = clock::ParseDBTime(t);
    // A stamp in the future gives a negative age, so it also skips.
    if (!at.IsZero() && clock::Time::FromSys(now).tp - at.tp < std::chrono::hours(24)) {
      return std::chrono::nanoseconds(0);
    }
  }
  auto start = std::chrono::steady_clock::now();
  // A failed ANALYZE returns without stamping. A failed stamp write is ignored, so the next start
  // analyzes again.
  if (auto r = db.Exec(ctx, "ANALYZE"); !r.ok()) return r.err;
  (void)db.Exec(ctx,
                "INSERT INTO app_settings(key, value, updated_at) VALUES('db_analyzed_at', ?, datetime('now')) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                {localRFC3339(now)});
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

void startAnalyzeTask(const Context& ctx, DB& db) {
  db.StartMaintenance(std::jthread([ctx, &db](std::stop_token st) {
    auto [run, cancel] = WithCancel(ctx);
    // A stop request from Close cancels run. That ends the delay, and through the connection's
    // progress handler it also ends a running ANALYZE.
    std::stop_callback on_stop(st, [c = cancel] { c(); });
    if (!SleepCtx(run, kAnalyzeDelay)) return;
    auto [limited, cancel_limit] = WithTimeout(run, kAnalyzeLimit);
    auto r = analyzeIfStale(limited, db, limited.Time().WallNow());
    cancel_limit();
    // Zero means the run was skipped, so nothing is logged.
    if (!r.ok() || r.value <= std::chrono::nanoseconds(0)) return;
    auto ms = std::chrono::round<std::chrono::milliseconds>(r.value);
    auto when = clock::LocalDateTime(clock::Time::FromSys(std::chrono::system_clock::now()));
    std::fprintf(stderr, "%s 数据库统计信息已更新（ANALYZE，耗时 %s）\n", when.c_str(), FormatDuration(ms).c_str());
  }));
}

}  // namespace vo28::db
